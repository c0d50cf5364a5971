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

TEST(KboltShell, FromAPipeTheFirstFailureEndsTheSession) {
  struct Case {
    std::string input;
    int exit_code;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"get 0x18 5 w\nget 0x2a 0\nget 0x18 5 w\n", 1, "0x8402\n",
       "Error: Read failed: EFI_DEVICE_ERROR\n"},
      {"get 0x80\nget 0x18 5 w\n", 2, "",
       "kbolt get: address 0x80 out of range: a device address is 7 bits, 0x00-0x7F\n"},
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
  run = Shell("help\nhelp get\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.out.starts_with("Commands, as on the command line without \"kbolt\":\n"));
  EXPECT_NE(run.out.find("usage: kbolt get "), std::string::npos);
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
  run = Shell("", {"extra"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err,
            "kbolt shell: takes no arguments, not \"extra\": it reads its commands from standard "
            "input (kbolt shell < FILE)\n");
}

}  // namespace
}  // namespace kbolt::testing
