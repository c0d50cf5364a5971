// kbolt shell from a pipe: one machine for every command, the first failing command ends
// the session with the command line's exit code, and the session's options.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KboltBinary.h"

namespace kbolt::testing {
namespace {

namespace fs = std::filesystem;

Outcome Shell(const std::string &input, const std::vector<std::string> &options = {}) {
  const ScratchDirectory scratch;
  const std::string &directory = scratch.path();
  WriteText(directory + "/input", input);
  std::vector<std::string> args = {"shell"};
  args.insert(args.end(), options.begin(), options.end());
  Outcome run = RunKbolt(args, directory, directory + "/input");
  fs::remove_all(directory);
  return run;
}

TEST(KboltShell, CommandsShareOneMachine) {
  const Outcome run = Shell(
      "set 0x50 0x10 0x5a   # the SPD's byte 0x10\n"
      "\n"
      "get 0x50 0x10\n"
      "set -y 0 0x37 0\n"  // page 1 stays selected for the next command
      "get 0x50 0x40 i 3\n");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "0x5a\n0x00 0x00 0x01\n");
  EXPECT_EQ(run.err, "");
}

// An input (its text, or where standard input comes from) and what the session gives.
struct Case {
  std::string input;
  int exit_code;
  std::string out;
  std::string err;
};

TEST(KboltShell, FromAPipeTheFirstFailureEndsTheSession) {
  const Case cases[] = {
      {"get 0x18 5 w\nget 0x2a 0\nget 0x18 5 w\n", 1, "0x8402\n",
       "Error: Read failed: EFI_DEVICE_ERROR\n"},
      {"get 0x80\nget 0x18 5 w\n", 2, "",
       "kbolt shell: line 1: get: address 0x80 out of range: a device address is 7 bits, "
       "0x00-0x7F\n"},
      // A tool command's usage error names its line, as the shell's own errors do.
      {"get 0x50 0\nget 0x50 1\nget 0x50 0x100\n", 2, "0x23\n0x11\n",
       "kbolt shell: line 3: get: command 0x100 out of range: a byte is 0-255 (0x00-0xFF)\n"},
      // A # inside a word is part of it, not a comment.
      {"get 0x50 0x1#0\n", 2, "",
       "kbolt shell: line 1: get: bad number \"0x1#0\" for command: numbers are decimal (16) "
       "or 0x-hex (0x10)\n"},
      // exit N and quit N end the session with N.
      {"get 0x18 5 w\nexit 3\nget 0x18 5 w\n", 3, "0x8402\n", ""},
      {"quit 255\n", 255, "", ""},
      {"exit 256\nget 0x18 5 w\n", 2, "",
       "kbolt shell: line 1: exit takes one exit code, 0-255 in decimal, not \"256\"\n"},
      {"exit 03\n", 2, "",
       "kbolt shell: line 1: exit takes one exit code, 0-255 in decimal, not \"03\"\n"},
      {"exit 1 2\n", 2, "",
       "kbolt shell: line 1: exit takes one exit code, 0-255 in decimal, not \"2\"\n"},
      {"frob 1\n", 2, "",
       "kbolt shell: line 1: unknown command \"frob\": the shell runs detect, dump, get, set and "
       "call; help lists them\n"},
      {"get 0x18 --board b.kb\n", 2, "",
       "kbolt shell: line 1: --board belongs to the whole session: give it to kbolt shell "
       "itself\n"},
      // A fault armed by one command's --fault is that command's.
      {"get 0x18 5 --fault device-error count=1\n", 1, "",
       "Error: Read failed: EFI_DEVICE_ERROR\n"},
      {"get 0x18 5 w\nexit\nget 0x2a 0\n", 0, "0x8402\n", ""},
  };
  for (const Case &c : cases) {
    const Outcome run = Shell(c.input);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.input;
    EXPECT_EQ(run.out, c.out) << c.input;
    EXPECT_EQ(run.err, c.err) << c.input;
  }
}

TEST(KboltShell, SessionOptionsApplyToEveryCommand) {
  // The session's fault is armed once, after the boot: the first transfer takes it.
  Outcome run = Shell("get 0x18 5 w\n", {"--fault", "device-error"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "Error: Read failed: EFI_DEVICE_ERROR\n");
  // JSON events carry the input line they came from.
  run = Shell("\nget 0x18 5 w\n", {"--json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1),
            "{\"event\":\"boot\",\"status\":\"EFI_SUCCESS\"}\n");
  EXPECT_NE(run.out.find("\"line\":2}\n"), std::string::npos) << run.out;
  run = Shell("help\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.out.starts_with("Commands, as on the command line without \"kbolt\":\n"));
  // A command's help in the shell is what the shell takes: no fresh machine per command,
  // none of the session's options.
  for (const char *asked : {"help get\n", "get --help\n"}) {
    run = Shell(asked);
    EXPECT_EQ(run.exit_code, 0) << asked;
    EXPECT_TRUE(
        run.out.starts_with("usage: get [-y] [-a] [I2CBUS] ADDRESS [COMMAND [MODE "
                            "[LENGTH]]] [--trace]\n"))
        << asked << run.out;
    for (const char *absent : {"fresh machine", "--board FILE", "--hardware model", "--vcd OUT"}) {
      EXPECT_EQ(run.out.find(absent), std::string::npos) << asked << absent;
    }
    EXPECT_NE(run.out.find("belong to the session: give them to kbolt shell itself"),
              std::string::npos)
        << asked;
  }
  run = Shell("help detect\n");
  EXPECT_NE(run.out.find("\n       detect -l | -F [I2CBUS]\n"), std::string::npos) << run.out;
  // The real controller is the session's choice, checked before anything runs.
  run = Shell("get 0x50 0\n", {"--hardware", "linux", "--vcd", "x.vcd"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err,
            "kbolt: --vcd has nothing to record with --hardware linux: the real wire is not "
            "observed, only the driver's register accesses (--trace shows them)\n");
  run = Shell("get 0x50 0 --hardware linux\n");
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err,
            "kbolt shell: line 1: --hardware belongs to the whole session: give it to kbolt shell "
            "itself\n");
  run = Shell("get 0x50 0\n", {"-f"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err,
            "kbolt shell: -f needs --hardware linux: on the simulated board there is nothing to "
            "force\n");
  // Standard input holds the commands: it cannot be the board too.
  run = Shell("get 0x50 0\n", {"--board", "-"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err,
            "kbolt shell: --board - would read the board from standard input, which holds the "
            "shell's commands: give the board as a file\n");
  run = Shell("get 0x50 0\n", {"--hardware", "model", "--hardware=linux"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, "kbolt shell: --hardware given twice: give model or linux once\n");
  run = Shell("", {"extra"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err,
            "kbolt shell: takes no arguments, not \"extra\": it reads its commands from standard "
            "input (kbolt shell < FILE)\n");
}

// Lines are bounded, and an input that cannot be read is an error, not the end of the
// input: one line, exit 2, nothing after it run.
TEST(KboltShell, InputThatCannotBeReadEndsTheSessionWithExitTwo) {
  const ScratchDirectory scratch;
  const std::string &directory = scratch.path();
  const std::string blanks(65536, ' ');
  WriteText(directory + "/longest", blanks + "\nget 0x50 0\n");
  WriteText(directory + "/too-long", blanks + " \nget 0x50 0\n");
  WriteText(directory + "/too-long-last", "get 0x50 0\n" + blanks + "x");
  const Case cases[] = {
      {directory + "/longest", 0, "0x23\n", ""},
      {directory + "/too-long", 2, "",
       "kbolt shell: line 1: longer than 65536 bytes, which no command needs: give the shell "
       "its commands, one a line\n"},
      {directory + "/too-long-last", 2, "0x23\n",
       "kbolt shell: line 2: longer than 65536 bytes, which no command needs: give the shell "
       "its commands, one a line\n"},
      // An endless line ends at the bound, not when the memory runs out.
      {"/dev/zero", 2, "",
       "kbolt shell: line 1: longer than 65536 bytes, which no command needs: give the shell "
       "its commands, one a line\n"},
      {directory, 2, "", "kbolt shell: cannot read standard input: is a directory\n"},
      {"&-", 2, "", "kbolt shell: cannot read standard input: bad file descriptor\n"},
  };
  for (const Case &c : cases) {
    const Outcome run = RunKbolt({"shell"}, directory, c.input);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.input;
    EXPECT_EQ(run.out, c.out) << c.input;
    EXPECT_EQ(run.err, c.err) << c.input;
  }
}

}  // namespace
}  // namespace kbolt::testing
