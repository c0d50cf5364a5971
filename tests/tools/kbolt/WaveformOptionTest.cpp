// --vcd on every command that runs transfers: where the waveform cannot go, nothing runs.
// The waveform itself is judged in tests/System/Waveform.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KboltBinary.h"

namespace kbolt::testing {
namespace {

namespace fs = std::filesystem;

TEST(KboltWaveform, AnUnwritablePathIsRefusedBeforeAnythingRuns) {
  const std::string word = std::string(KBOLT_EXAMPLES_DIR) + "/word.kb";
  const ScratchDirectory scratch;
  const std::string &directory = scratch.path();
  const std::vector<std::vector<std::string>> commands = {
      {"run", word},
      {"run", word, "--json", "--trace"},
      {"demo"},
      {"detect"},
      {"dump", "0x50", "w"},
      {"get", "0x18", "0x05", "wp"},
      {"set", "0x18", "2", "7"},
  };
  // A directory that does not exist, and a directory in place of the file.
  for (const std::string &path : {std::string("/nonexistent/dir/out.vcd"), directory}) {
    for (std::vector<std::string> args : commands) {
      args.insert(args.end(), {"--vcd", path});
      const Outcome run = RunKbolt(args);
      EXPECT_EQ(run.exit_code, 2) << args[0] << " " << path;
      EXPECT_EQ(run.out, "") << args[0] << " " << path;
      EXPECT_EQ(run.err, "kbolt: cannot write the waveform to \"" + path +
                             "\": give --vcd a file in a directory that exists and is writable\n")
          << args[0];
    }
  }
}

// A file that is there but read-only is named as such: no directory is missing.
// (Run as nobody when the tests run as root, who may write any file.)
TEST(KboltWaveform, AReadOnlyFileIsNamedAsSuch) {
  const ScratchDirectory scratch;
  const std::string &directory = scratch.path();
  fs::permissions(directory, fs::perms::all);
  const std::string path = directory + "/old.vcd";
  WriteText(path, "old");
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const pid_t child = fork();
  if (child == 0) {
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
    const Outcome run = RunKbolt({"get", "0x18", "5", "--vcd", path});
    const bool said = run.err == "kbolt: cannot write the waveform to \"" + path +
                                     "\": the file is read-only: make it writable or give "
                                     "--vcd another file\n";
    _exit(run.exit_code == 2 && said ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadText(path), "old");
}

// A waveform that could not be written in full is a failed command, never a success.
TEST(KboltWaveform, AFailedWriteIsReported) {
  if (!fs::exists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full to fill";
  }
  const std::string word = std::string(KBOLT_EXAMPLES_DIR) + "/word.kb";
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"run", word}, {"get", "0x18", "0x05"}, {"demo"}}) {
    std::vector<std::string> full = args;
    full.insert(full.end(), {"--vcd", "/dev/full"});
    const Outcome run = RunKbolt(full);
    EXPECT_EQ(run.exit_code, 1) << args[0];
    EXPECT_NE(run.err.find("writing the waveform to \"/dev/full\" failed"), std::string::npos)
        << args[0] << ": " << run.err;
  }
}

TEST(KboltWaveform, BadInputLeavesNoWaveformBehind) {
  const ScratchDirectory scratch;
  const std::string &directory = scratch.path();
  WriteText(directory + "/bad.kb", "boot\nfrobnicate 1\n");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"run", "bad.kb", "--vcd", "out.vcd"}, "bad.kb:2:"},
      {{"dump", "0x80", "--vcd", "out.vcd"}, "address 0x80 out of range"},
      {{"run", "bad.kb", "--vcd"}, "--vcd needs the file to write the waveform to"},
  };
  for (const auto &c : cases) {
    const Outcome run = RunKbolt(c.args, directory);
    EXPECT_EQ(run.exit_code, 2) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(directory + "/out.vcd")) << c.message;
  }
}

}  // namespace
}  // namespace kbolt::testing
