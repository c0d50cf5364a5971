// The kbolt-ffs command line:
//   kbolt-ffs file --guid GUID --type smm|driver|application --depex true|GUID[,GUID...]
//                  --pe32 IMAGE.efi --name NAME [--version TEXT] -o OUT.ffs
//   kbolt-ffs volume [--block-size N] [--size N] -o OUT.fv FILE.ffs [FILE.ffs ...]
//   kbolt-ffs [COMMAND] --help | --version
// Exit 0 when the output is written; 2 with one line on `err` and no output otherwise.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kbolt::ffs {

int RunCli(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

}  // namespace kbolt::ffs
