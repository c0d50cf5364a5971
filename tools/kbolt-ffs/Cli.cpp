#include "tools/kbolt-ffs/Cli.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

#include "tools/kbolt-ffs/Depex.h"
#include "tools/kbolt-ffs/FfsError.h"
#include "tools/kbolt-ffs/FfsFile.h"
#include "tools/kbolt-ffs/FileIo.h"
#include "tools/kbolt-ffs/Volume.h"

namespace kbolt::ffs {
namespace {

constexpr const char *kUsage =
    "usage: kbolt-ffs file --guid GUID --type smm|driver|application "
    "--depex true|GUID[,GUID...] --pe32 IMAGE.efi --name NAME [--version TEXT] -o OUT.ffs\n"
    "       kbolt-ffs volume [--block-size N] [--size N] -o OUT.fv FILE.ffs [FILE.ffs ...]\n";

struct Arguments {
  std::map<std::string, std::string> options;
  std::vector<std::string> positional;
};

// Options take one value each and may come once, in any order.
Arguments SplitArguments(const std::vector<std::string> &args, std::size_t first,
                         const std::vector<std::string> &known) {
  Arguments parsed;
  for (std::size_t i = first; i < args.size(); ++i) {
    const std::string &arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') {
      parsed.positional.push_back(arg);
      continue;
    }
    if (std::find(known.begin(), known.end(), arg) == known.end()) {
      throw FfsError("unknown option '" + arg + "'; see kbolt-ffs --help");
    }
    if (i + 1 >= args.size()) throw FfsError(arg + " needs a value");
    if (!parsed.options.emplace(arg, args[i + 1]).second) {
      throw FfsError(arg + " is given twice: give it once");
    }
    ++i;
  }
  return parsed;
}

const std::string &Required(const Arguments &a, const std::string &option) {
  const auto it = a.options.find(option);
  if (it == a.options.end()) throw FfsError(option + " is missing; see kbolt-ffs --help");
  return it->second;
}

std::optional<std::string> Optional(const Arguments &a, const std::string &option) {
  const auto it = a.options.find(option);
  if (it == a.options.end()) return std::nullopt;
  return it->second;
}

// Decimal, or hex after 0x: a leading zero does not make it octal.
std::size_t ParseSize(const std::string &option, const std::string &text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  std::size_t value = 0;
  std::size_t used = 0;
  if (!digits.empty() && std::isxdigit(static_cast<unsigned char>(digits[0]))) {
    try {
      value = std::stoull(digits, &used, hex ? 16 : 10);
    } catch (const std::exception &) {
      used = 0;
    }
  }
  if (digits.empty() || used != digits.size()) {
    throw FfsError(option + " '" + text + "' is not a number: give decimal or 0x-hex bytes");
  }
  return value;
}

void RunFile(const Arguments &a) {
  if (!a.positional.empty()) {
    throw FfsError("unexpected argument '" + a.positional.front() + "'; see kbolt-ffs --help");
  }
  FileContents contents;
  contents.name = ParseGuid(Required(a, "--guid"));
  contents.kind = ParseFileKind(Required(a, "--type"));
  const auto depex = Optional(a, "--depex");
  if (!depex && contents.kind != FileKind::Application) {
    throw FfsError("--depex is missing: give 'true' or the GUIDs the file needs");
  }
  if (depex) contents.depex = ParseDepexArgument(*depex);
  contents.image_path = Required(a, "--pe32");
  contents.ui_name = Required(a, "--name");
  contents.version = Optional(a, "--version");
  const std::string &output = Required(a, "-o");
  contents.image = ReadWholeFile(contents.image_path);
  WriteWholeFile(output, BuildFfsFile(contents));
}

void RunVolume(const Arguments &a) {
  VolumeContents contents;
  if (const auto block = Optional(a, "--block-size")) {
    contents.block_size = ParseSize("--block-size", *block);
  }
  if (const auto size = Optional(a, "--size")) contents.size = ParseSize("--size", *size);
  const std::string &output = Required(a, "-o");
  for (const std::string &path : a.positional)
    contents.files.push_back({path, ReadWholeFile(path)});
  WriteWholeFile(output, BuildVolume(contents));
}

}  // namespace

int RunCli(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    out << kUsage;
    return 0;
  }
  try {
    if (args.empty()) throw FfsError("no command given: use 'file' or 'volume'");
    if (args[0] == "file") {
      RunFile(SplitArguments(
          args, 1, {"--guid", "--type", "--depex", "--pe32", "--name", "--version", "-o"}));
    } else if (args[0] == "volume") {
      RunVolume(SplitArguments(args, 1, {"--block-size", "--size", "-o"}));
    } else {
      throw FfsError("unknown command '" + args[0] + "': use 'file' or 'volume'");
    }
  } catch (const FfsError &e) {
    err << "kbolt-ffs: " << e.what() << "\n";
    return 2;
  }
  return 0;
}

}  // namespace kbolt::ffs
