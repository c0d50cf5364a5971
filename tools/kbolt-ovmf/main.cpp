// kbolt-ovmf: adds FFS files to the DXE volume of an OVMF code image.
//
// usage: kbolt-ovmf insert IMAGE -o OUTPUT FILE.ffs [FILE.ffs ...]
//        kbolt-ovmf list IMAGE
//
// Exit 0 on success; 2 on bad usage or input, with one message naming the file and what is
// wrong, and no output file.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/kbolt-ovmf/OvmfImage.h"

namespace {

constexpr int EXIT_BAD_INPUT = 2;

int Usage(const std::string &problem) {
  std::fprintf(stderr,
               "kbolt-ovmf: %s\n"
               "usage: kbolt-ovmf insert IMAGE -o OUTPUT FILE.ffs [FILE.ffs ...]\n"
               "       kbolt-ovmf list IMAGE\n",
               problem.c_str());
  return EXIT_BAD_INPUT;
}

}  // namespace

int main(int argc, char **argv) {
  using namespace kbolt::ovmf;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    return Usage("no command given");
  }
  try {
    if (args[0] == "list") {
      if (args.size() != 2) {
        return Usage("list takes one image");
      }
      std::ifstream in(args[1], std::ios::binary);
      if (!in) {
        throw FirmwareError(args[1] + ": cannot be read");
      }
      Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      try {
        std::fputs(OvmfImage(std::move(bytes)).Describe().c_str(), stdout);
      } catch (const FirmwareError &error) {
        throw FirmwareError(args[1] + ": " + error.what());
      }
      return 0;
    }
    if (args[0] == "insert") {
      std::string image;
      std::string output;
      std::vector<std::string> files;
      for (size_t index = 1; index < args.size(); index++) {
        if (args[index] == "-o") {
          if (index + 1 >= args.size() || !output.empty()) {
            return Usage("-o takes one output file");
          }
          output = args[++index];
        } else if (!args[index].empty() && args[index][0] == '-') {
          return Usage("unknown option " + args[index]);
        } else if (image.empty()) {
          image = args[index];
        } else {
          files.push_back(args[index]);
        }
      }
      if (image.empty() || output.empty() || files.empty()) {
        return Usage("insert needs an image, -o OUTPUT and at least one FFS file");
      }
      InsertFiles(image, files, output);
      return 0;
    }
    return Usage("unknown command " + args[0]);
  } catch (const FirmwareError &error) {
    std::fprintf(stderr, "kbolt-ovmf: %s\n", error.what());
    return EXIT_BAD_INPUT;
  }
}
