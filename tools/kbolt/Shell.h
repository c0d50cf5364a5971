// kbolt shell: tool commands read from a terminal or a pipe, all run on one booted
// machine, so what one command writes the next one reads.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kbolt::cli {

// The words of one input line: blanks separate them, a # at the start of a word begins a
// comment.
std::vector<std::string> ShellWords(const std::string &line);

// args[0] is "shell"; the commands come from standard input. `terminal`: it is a terminal
// (prompt, line editing, history, ^C drops the line typed, and a failing command does not
// end the session); otherwise the session stops at the first failing command with that
// command's exit code. A line that cannot be read, or is too long to be a command, ends it
// with exit 2.
int RunShell(const std::vector<std::string> &args, bool terminal, std::ostream &out,
             std::ostream &err);

}  // namespace kbolt::cli
