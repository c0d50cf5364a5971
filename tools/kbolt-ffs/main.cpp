/*
 * Hands the arguments after the program name to RunCli and exits with its result.
 */
#include <iostream>
#include <string>
#include <vector>

#include "tools/kbolt-ffs/Cli.h"

int main(int argc, char **argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return kbolt::ffs::RunCli(args, std::cout, std::cerr);
}
