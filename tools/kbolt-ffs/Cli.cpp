#include "tools/kbolt-ffs/Cli.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <stdexcept>

#include "tools/firmware-storage/FfsError.h"
#include "tools/firmware-storage/FileIo.h"
#include "tools/kbolt-ffs/Depex.h"
#include "tools/kbolt-ffs/FfsFile.h"
#include "tools/kbolt-ffs/Volume.h"

namespace kbolt::ffs {
namespace {

constexpr const char *kVersion =
    "kbolt-ffs 1.0 (FFS files and firmware volumes from PE32+ images)\n";

constexpr const char *kUsage =
    "usage: kbolt-ffs file --guid GUID --type smm|driver|application|peim "
    "--depex true|GUID[,GUID...] --pe32 IMAGE.efi --name NAME [--version TEXT] -o OUT.ffs\n"
    "       kbolt-ffs volume [--block-size N] [--size N] -o OUT.fv FILE.ffs [FILE.ffs ...]\n"
    "       kbolt-ffs COMMAND --help | --help | --version\n"
    "Packs an x64 PE32+ EFI image into one FFS file ('file'), and FFS files into an FFS2\n"
    "firmware volume ('volume'). Exit 0 when the output is written; 2 on bad usage, bad\n"
    "input or an output that cannot be written, with one line on stderr and no output.\n";

constexpr const char *kFileHelp =
    "usage: kbolt-ffs file --guid GUID --type smm|driver|application|peim "
    "--depex true|GUID[,GUID...]\n"
    "                      --pe32 IMAGE.efi --name NAME [--version TEXT] -o OUT.ffs\n"
    "One FFS file: a dependency expression section (SMM_DEPEX for smm, DXE_DEPEX for\n"
    "driver, PEI_DEPEX for peim, none for application), the image as a PE32 section,\n"
    "its name and version.\n"
    "  --guid GUID      the file's name, XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX (not all\n"
    "                   zeros, the pad files' name, nor all ones, erased space)\n"
    "  --type TYPE      smm (EFI_FV_FILETYPE_SMM), driver, application or peim\n"
    "                   (EFI_FV_FILETYPE_PEIM)\n"
    "  --depex EXPR     'true' (always dispatched), or the GUIDs of the protocols (PPIs for\n"
    "                   peim) that must all be installed first, comma-separated; required\n"
    "                   for smm, driver and peim, refused for application\n"
    "  --pe32 IMAGE     an x64 PE32+ image, subsystem 11 or 12 for smm, driver and peim, 10 for\n"
    "                   application, its headers and sections within the file\n"
    "  --name NAME      the user-interface name, printable ASCII\n"
    "  --version TEXT   a version section with this text and build number 0 (default: none)\n"
    "  -o OUT.ffs       the output, not the image; - is standard output; a device\n"
    "                   (/dev/null) is written through, never replaced\n"
    "The file declares no data alignment: loaders of these types copy the image into\n"
    "memory of their own and never run it in place.\n"
    "example (the shipped KestrelBolt.ffs: it waits for SMM base, SMM access and the\n"
    "platform's register access):\n"
    "  kbolt-ffs file --guid 59287178-59B2-49CA-BC63-532B12EA2C53 --type smm \\\n"
    "    --depex F4CCBFB7-F6E0-47FD-9DD4-10A8F150C191,C2702B74-800C-4131-8746-8FB5B89CE4AC,"
    "E3D76BCF-CD68-48FA-A55F-D9E49DFB38C4 \\\n"
    "    --pe32 KestrelBolt.efi --name KestrelBolt --version 1.0 -o KestrelBolt.ffs\n";

constexpr const char *kVolumeHelp =
    "usage: kbolt-ffs volume [--block-size N] [--size N] -o OUT.fv FILE.ffs [FILE.ffs ...]\n"
    "An FFS2 firmware volume (erase polarity 1, one block-map run) holding the files in the\n"
    "order given, each 8-byte aligned with its data on the alignment it declares (a pad file\n"
    "fills a gap), then erased space. Each file is checked as firmware reads it (checksums,\n"
    "size, state, type, sections); a damaged one or a name given twice is refused.\n"
    "  --block-size N   the block size, a multiple of 8 (default 4096)\n"
    "  --size N         the volume's size, a multiple of the block size, at most 1 GiB\n"
    "                   (default: the fewest blocks that hold the files)\n"
    "  -o OUT.fv        the output, none of the files; - is standard output; a device\n"
    "                   (/dev/null) is written through, never replaced\n"
    "Numbers are decimal or 0x-hex; a leading zero (010) is refused.\n"
    "example (the shipped KestrelBolt.fv):\n"
    "  kbolt-ffs volume -o KestrelBolt.fv KestrelBolt.ffs\n";

int Print(const char *text, std::ostream &out, std::ostream &err) {
  if (out << text << std::flush) return 0;
  err << "kbolt-ffs: cannot write standard output\n";
  return 2;
}

bool IsHelp(const std::string &arg) {
  return arg == "--help" || arg == "-h";
}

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

// Decimal, or hex after 0x, as kbolt reads numbers: a leading zero (010) is refused, since
// other tools read it as octal.
std::size_t ParseSize(const std::string &option, const std::string &text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  const bool well_formed =
      !digits.empty() &&
      digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") == std::string::npos;
  if (!well_formed) {
    throw FfsError(option + " '" + text + "' is not a number: give decimal or 0x-hex bytes");
  }
  if (!hex && digits.size() > 1 && digits[0] == '0') {
    throw FfsError(option + " '" + text +
                   "' has a leading zero, which other tools read as octal: write it without "
                   "the zero, or as 0x-hex");
  }
  std::size_t value = 0;
  try {
    value = std::stoull(digits, nullptr, hex ? 16 : 10);
  } catch (const std::out_of_range &) {
    throw FfsError(option + " '" + text + "' is out of range: at most 1 GiB (0x40000000)");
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
  RefuseOutputThatIsAnInput(output, {contents.image_path});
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
  RefuseOutputThatIsAnInput(output, a.positional);
  for (const std::string &path : a.positional)
    contents.files.push_back({path, ReadWholeFile(path)});
  WriteWholeFile(output, BuildVolume(contents));
}

}  // namespace

int RunCli(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
  if (args.size() == 1 && IsHelp(args[0])) {
    return Print(kUsage, out, err);
  }
  if (args.size() == 1 && (args[0] == "--version" || args[0] == "-V")) {
    return Print(kVersion, out, err);
  }
  if (args.size() >= 2 && (args[0] == "file" || args[0] == "volume") &&
      std::any_of(args.begin() + 1, args.end(), IsHelp)) {
    return Print(args[0] == "file" ? kFileHelp : kVolumeHelp, out, err);
  }
  try {
    if (args.empty()) throw FfsError("no command given: use 'file' or 'volume' (see --help)");
    if (args[0] == "file") {
      RunFile(SplitArguments(
          args, 1, {"--guid", "--type", "--depex", "--pe32", "--name", "--version", "-o"}));
    } else if (args[0] == "volume") {
      RunVolume(SplitArguments(args, 1, {"--block-size", "--size", "-o"}));
    } else {
      throw FfsError("unknown command '" + args[0] + "': use 'file' or 'volume' (see --help)");
    }
  } catch (const FfsError &e) {
    err << "kbolt-ffs: " << e.what() << "\n";
    return 2;
  }
  return 0;
}

}  // namespace kbolt::ffs
