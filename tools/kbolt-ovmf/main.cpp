// kbolt-ovmf: adds, replaces, removes, lists and extracts FFS files in the DXE volume of an
// OVMF code image.
//
// Exit 0 on success; 2 on bad usage or input, or an output that cannot be written, with
// one message naming the file and what is wrong, and no output file.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/firmware-storage/FfsError.h"
#include "tools/firmware-storage/FileIo.h"
#include "tools/kbolt-ovmf/OvmfImage.h"

namespace {

// Command-line front end for reading and editing the DXE volume of an OVMF image. main answers
// help and version requests itself and hands everything else to Run, which checks the command
// name, has Split sort the remaining arguments, checks how many there are and only then calls the
// image function for that command. Usage mistakes come back as a return value through Usage, while
// an FfsError thrown below Run is caught in main; both end in a message on stderr and the same
// status. No mutable state is shared: the parsed arguments travel in an Arguments value.
constexpr int EXIT_BAD_INPUT = 2;

constexpr const char *VERSION =
    "kbolt-ovmf 1.0 (FFS files in the DXE volume of OVMF code images)\n";

constexpr const char *USAGE =
    "usage: kbolt-ovmf insert IMAGE -o OUTPUT FILE.ffs [FILE.ffs ...]\n"
    "       kbolt-ovmf replace IMAGE -o OUTPUT FILE.ffs [FILE.ffs ...]\n"
    "       kbolt-ovmf remove IMAGE -o OUTPUT GUID [GUID ...]\n"
    "       kbolt-ovmf extract IMAGE GUID -o OUTPUT [--pe32]\n"
    "       kbolt-ovmf list IMAGE\n"
    "       kbolt-ovmf COMMAND --help | --help | --version\n";

constexpr const char *HELP =
    "Edits the DXE volume inside an OVMF code image (OVMF_CODE*.fd): the first volume's\n"
    "LZMA-compressed volume-image file is unpacked, changed, recompressed with the stream's\n"
    "own settings and read back before anything is written; the SEC volume is left byte for\n"
    "byte. Exit 0 when done; 2 on bad usage, bad input or an output that cannot be written,\n"
    "with one line on stderr and no output file. OUTPUT - is standard output; a device\n"
    "given as OUTPUT (/dev/null) is written through, never replaced. insert, replace and\n"
    "remove may give the IMAGE itself as OUTPUT: the image is read and checked whole first,\n"
    "so it is edited in place; an FFS file given, or the image extract reads, is never an\n"
    "OUTPUT.\n"
    "example: kbolt-ovmf insert /usr/share/OVMF/OVMF_CODE_4M.secboot.fd -o OVMF.fd "
    "KestrelBolt.ffs\n";

struct Command {
  const char *name;
  const char *help;
};

// Serves only the per-command help lookup in main; Run compares the command names on its own. A
// new command therefore needs an entry here and a branch in Run. Without the entry, its --help
// would reach Split and be refused as an unknown option.
constexpr Command COMMANDS[] = {
    {"insert",
     "usage: kbolt-ovmf insert IMAGE -o OUTPUT FILE.ffs [FILE.ffs ...]\n"
     "Adds the files after the DXE volume's last file, in order, each 8-byte aligned with its\n"
     "data on the alignment it declares (a pad file fills a gap). Each must be a whole FFS\n"
     "file of type driver, application or SMM (checksums, size, state, sections), named by a\n"
     "GUID the volume does not hold yet, asking for no more alignment than the volume's.\n"
     "  -o OUTPUT   the new image (required); IMAGE itself edits it in place\n"
     "example: kbolt-ovmf insert OVMF_CODE_4M.secboot.fd -o OVMF.fd KestrelBolt.ffs\n"},
    {"replace",
     "usage: kbolt-ovmf replace IMAGE -o OUTPUT FILE.ffs [FILE.ffs ...]\n"
     "Puts each file in place of the file with the same GUID, which must be there and of the\n"
     "same type: the dispatch order stays. Files before the first one replaced keep their\n"
     "places; the ones after it are laid out again (old pad files dropped).\n"
     "  -o OUTPUT   the new image (required); IMAGE itself edits it in place\n"
     "example: kbolt-ovmf replace OVMF.fd -o OVMF.fd KestrelBolt.ffs   # a rebuilt driver\n"},
    {"remove",
     "usage: kbolt-ovmf remove IMAGE -o OUTPUT GUID [GUID ...]\n"
     "Removes the files with these names (the DXE core cannot go); the files after the first\n"
     "one removed are laid out again.\n"
     "  -o OUTPUT   the new image (required); IMAGE itself edits it in place\n"
     "example: kbolt-ovmf remove OVMF.fd -o OVMF.fd 59287178-59B2-49CA-BC63-532B12EA2C53\n"},
    {"extract",
     "usage: kbolt-ovmf extract IMAGE GUID -o OUTPUT [--pe32]\n"
     "Writes the DXE volume's file GUID as it lies in the volume, header included.\n"
     "  -o OUTPUT   where it goes (required), not IMAGE\n"
     "  --pe32      the body of the file's PE32 section instead: the image as it was built\n"
     "example: kbolt-ovmf extract OVMF.fd 59287178-59B2-49CA-BC63-532B12EA2C53 --pe32 -o K.efi\n"},
    {"list",
     "usage: kbolt-ovmf list IMAGE\n"
     "Prints the DXE volume (name, size, files, free bytes, alignment), then one line per\n"
     "file: GUID, type, size, user-interface name (\"-\" without one) and its sections.\n"
     "example: kbolt-ovmf list /usr/share/OVMF/OVMF_CODE_4M.secboot.fd\n"},
};

bool IsHelp(const std::string &arg) {
  return arg == "--help" || arg == "-h";
}

// Catches the write error here because main calls it for help and version texts outside its own
// try block, where an escaping FfsError would end the program without a message or the documented
// status.
int Print(const std::string &text) {
  try {
    kbolt::ffs::WriteStandardOutput(text);
  } catch (const kbolt::ffs::FfsError &error) {
    std::fprintf(stderr, "kbolt-ovmf: %s\n", error.what());
    return EXIT_BAD_INPUT;
  }
  return 0;
}

int Usage(const std::string &problem) {
  // A problem text that already names a --help, as Split's unknown-option message does, gets no
  // second pointer to the general help.
  const bool pointed = problem.find("--help") != std::string::npos;
  std::fprintf(stderr, "kbolt-ovmf: %s%s\n", problem.c_str(),
               pointed ? "" : " (kbolt-ovmf --help shows the usage)");
  return EXIT_BAD_INPUT;
}

// The arguments after the command: -o OUTPUT once, the flags given, the rest in order.
struct Arguments {
  // Empty means that no -o has been seen; Split relies on this both to refuse a second -o and to
  // notice a missing one.
  std::string output;
  bool pe32 = false;
  std::vector<std::string> positional;
};

// Sorts args in one pass, so options may stand before, between or after the positional arguments.
// On false, problem holds the text for Usage and parsed may be half filled. An option the command
// does not take falls through to the unknown-option branch: "list X.fd -o Y" is refused at -o.
bool Split(const std::vector<std::string> &args, bool takesOutput, bool takesPe32,
           Arguments &parsed, std::string &problem) {
  for (size_t index = 1; index < args.size(); index++) {
    const std::string &arg = args[index];
    if (takesOutput && arg == "-o") {
      if (index + 1 >= args.size() || !parsed.output.empty()) {
        problem = "-o takes one output file, once";
        return false;
      }
      // The next argument is taken as it stands, even with a leading dash, which is what lets "-o
      // -" name standard output. The increment keeps the loop from reading it again as an option
      // or a positional.
      parsed.output = args[++index];
    } else if (takesPe32 && arg == "--pe32") {
      parsed.pe32 = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      problem =
          "unknown option " + arg + " for " + args[0] + " (see kbolt-ovmf " + args[0] + " --help)";
      return false;
    } else {
      parsed.positional.push_back(arg);
    }
  }
  if (takesOutput && parsed.output.empty()) {
    problem = args[0] + " needs -o OUTPUT";
    return false;
  }
  return true;
}

// Needs at least one element in args, since args[0] is read unchecked; main returns early on an
// empty command line.
int Run(const std::vector<std::string> &args) {
  using namespace kbolt::ovmf;
  const std::string &command = args[0];
  const bool edits = command == "insert" || command == "replace" || command == "remove";
  // Unknown commands are refused before Split, so a mistyped command is reported as such and not
  // as a bad option.
  if (!edits && command != "list" && command != "extract") {
    return Usage("unknown command " + command + ": give insert, replace, remove, extract or list");
  }
  Arguments parsed;
  std::string problem;
  if (!Split(args, command != "list", command == "extract", parsed, problem)) {
    return Usage(problem);
  }
  const std::vector<std::string> &positional = parsed.positional;
  if (command == "list") {
    if (positional.size() != 1) {
      return Usage("list takes one image");
    }
    return Print(ReadImage(positional[0]).Describe());
  }
  if (command == "extract") {
    if (positional.size() != 2) {
      return Usage("extract takes an image and one GUID");
    }
    // Success is simply a return without an exception; an FfsError passes through Run to main,
    // which turns it into the message and the status.
    ExtractFile(positional[0], positional[1], parsed.pe32, parsed.output);
    return 0;
  }
  // The image is the first positional and the output is not counted: "insert A.fd -o B.fd" leaves
  // one positional and is refused, while adding K.ffs makes two and passes.
  if (positional.size() < 2) {
    return Usage(command + " needs an image and at least one " +
                 (command == "remove" ? "GUID" : "FFS file"));
  }
  // Everything after the image, in command-line order, which insert depends on because it adds the
  // files in the order given.
  const std::vector<std::string> rest(positional.begin() + 1, positional.end());
  if (command == "insert") {
    InsertFiles(positional[0], rest, parsed.output);
  } else if (command == "replace") {
    ReplaceFiles(positional[0], rest, parsed.output);
  } else {
    RemoveFiles(positional[0], rest, parsed.output);
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    return Usage("no command given");
  }
  if (args.size() == 1 && IsHelp(args[0])) {
    return Print(std::string(USAGE) + HELP);
  }
  if (args.size() == 1 && (args[0] == "--version" || args[0] == "-V")) {
    return Print(VERSION);
  }
  // Has to come before Run, because Split knows no help option. The search covers all arguments
  // after the command, so "insert A.fd --help" prints the help and touches no image.
  for (const Command &command : COMMANDS) {
    if (args[0] == command.name && std::any_of(args.begin() + 1, args.end(), IsHelp)) {
      return Print(command.help);
    }
  }
  try {
    return Run(args);
  } catch (const kbolt::ovmf::FfsError &error) {
    std::fprintf(stderr, "kbolt-ovmf: %s\n", error.what());
    return EXIT_BAD_INPUT;
  }
}
