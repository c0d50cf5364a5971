/*
 * Runs the kbolt program through RunKbolt and checks what a user sees: exit code, standard output
 * and standard error. Example scenarios are compared with golden files, faulty scenarios and
 * arguments with the exact message that refuses them, and the detect, dump, get and set commands
 * with the text they print. Across these tests exit code 0 is success, 1 a failed bus access and 2
 * input that was refused. Each check starts a run of its own, and tests that need a file of their
 * own put it in a scratch directory and remove it at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "KboltBinary.h"

namespace kbolt::testing {
namespace {

namespace fs = std::filesystem;

// Every examples/NAME.kb with a NAME.jsonl next to it; NAME.trace.jsonl, when present, is
// the same run with --trace. KBOLT_UPDATE_GOLDEN=1 rewrites the golden files instead.
std::vector<std::string> GoldenExamples() {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(KBOLT_EXAMPLES_DIR)) {
    // Only the scenarios are collected, so golden files in the same directory do not become
    // examples of their own. The stem is the name without .kb, from which the other file names are
    // built.
    if (entry.path().extension() == ".kb") {
      names.push_back(entry.path().stem().string());
    }
  }
  // A directory is listed in no particular order; sorting keeps the order of the tests the same
  // everywhere.
  std::sort(names.begin(), names.end());
  return names;
}

// The parameter is the bare name of one example, so each example passes or fails as a test of its
// own.
class ExampleEvents : public ::testing::TestWithParam<std::string> {};

// Runs one example with the given flags and compares the events with the golden file, or rewrites
// that file. A fatal check returns from this function only, so the caller still goes on to the
// trace variant.
void CheckGolden(const std::string &example, const std::string &golden,
                 const std::vector<std::string> &flags) {
  std::vector<std::string> args = {"run", example};
  args.insert(args.end(), flags.begin(), flags.end());
  const Outcome run = RunKbolt(args);
  // Comes before the rewrite below, so a run that failed cannot replace a good golden file.
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The golden files hold normalised text, because the same string is both written and compared.
  const std::string events = Normalize(run.out);
  // Being set is enough, whatever the value: even an empty KBOLT_UPDATE_GOLDEN rewrites the files.
  if (std::getenv("KBOLT_UPDATE_GOLDEN") != nullptr) {
    WriteText(golden, events);
    return;
  }
  ASSERT_TRUE(fs::exists(golden)) << "no golden file " << golden
                                  << "; run with KBOLT_UPDATE_GOLDEN=1 to create it";
  EXPECT_EQ(events, ReadText(golden)) << example;
}

TEST_P(ExampleEvents, MatchGoldenFile) {
  const std::string base = std::string(KBOLT_EXAMPLES_DIR) + "/" + GetParam();
  CheckGolden(base + ".kb", base + ".jsonl", {"--json"});
  // This also holds when golden files are rewritten: a trace file is refreshed but never created,
  // so a new one has to exist, if only empty, before the update run.
  if (fs::exists(base + ".trace.jsonl")) {
    CheckGolden(base + ".kb", base + ".trace.jsonl", {"--json", "--trace"});
  }
}

// The directory is scanned when the test program runs, so a new example needs no entry here, only
// its golden file.
INSTANTIATE_TEST_SUITE_P(Examples, ExampleEvents, ::testing::ValuesIn(GoldenExamples()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                           std::string name = info.param;
                           // Test names allow letters, digits and underscores only, so arp-map
                           // would become arp_map. Two examples that differ just in - and _ would
                           // end up with the same name, which the test library rejects.
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// A bad scenario gives one message naming file, line and token, exit code 2, and nothing
// runs: not even the lines before the bad one print an event.
struct BadInput {
  // Becomes the test's name as it stands, so it must be unique in the table and free of spaces and
  // dashes.
  const char *name;
  const char *text;
  // The full text of standard error without its last newline, which the test adds.
  const char *message;
};

const BadInput kBadInputs[] = {
    {"UnknownKeyword", "boot\nfrobnicate 1\n",
     "bad.kb:2: unknown keyword \"frobnicate\" in \"frobnicate 1\": a line starts with device, "
     "fault, tsc, tsc-table, io-base, topology, debug-hob, var, absent, alloc-fail, boot, "
     "execute, arp-device, get-arp-map, notify or state"},
    {"BadNumber", "device eeprom 0x5G\n",
     "bad.kb:1: bad number \"0x5G\" for address in \"device eeprom 0x5G\": numbers are decimal "
     "(16) or 0x-hex (0x10)"},
    {"AddressAbove7Bits", "# board\n\ndevice eeprom 0x80   # too high\n",
     "bad.kb:3: address 0x80 in \"device eeprom 0x80\": a device address is 7 bits, 0x00-0x7F"},
    {"ByteOutOfRange", "device eeprom 0x50 data=1,0x100\n",
     "bad.kb:1: byte 0x100 out of range in \"device eeprom 0x50 data=1,0x100\": a byte is 0-255 "
     "(0x00-0xFF)"},
    {"DuplicateAddress", "device eeprom 0x50\ndevice sensor 80\n",
     "bad.kb:2: address 0x50 already taken in \"device sensor 80\": line 1 puts a device there; "
     "give each device its own address"},
    {"OperationBeforeBoot", "execute EfiSmbusQuickWrite 0x50 0\nboot\n",
     "bad.kb:1: execute before boot in \"execute EfiSmbusQuickWrite 0x50 0\": operations call "
     "the driver's protocol, which boot installs; put a boot line above it"},
    {"MemberBeforeBoot", "notify\n",
     "bad.kb:1: notify before boot in \"notify\": operations call the driver's protocol, which "
     "boot installs; put a boot line above it"},
    {"BootTwice", "boot\nstate\nboot\n",
     "bad.kb:3: second boot in \"boot\": the driver boots once per scenario; line 1 boots it "
     "already"},
    {"SetupAfterBoot", "boot\ntsc 100\n",
     "bad.kb:2: set-up line after boot in \"tsc 100\": the board is set up before the driver "
     "boots; move it above line 1"},
    {"BadLineAfterGoodOnes",
     "device eeprom 0x50\nboot\nexecute EfiSmbusQuickWrite 0x50 0\nexecute EfiSmbusReadByte "
     "0x50 0\n",
     "bad.kb:4: EfiSmbusReadByte without length= in \"execute EfiSmbusReadByte 0x50 0\": give "
     "length=N, or length=null to pass a null Length"},
    {"PecAboveByte", "boot\nexecute EfiSmbusQuickWrite 0x50 0 pec=256\n",
     "bad.kb:2: pec 256 out of range in \"execute EfiSmbusQuickWrite 0x50 0 pec=256\": pec is a "
     "BOOLEAN byte, 0-255"},
    {"UnknownOption", "boot\nexecute EfiSmbusQuickWrite 0x50 0 lenght=1\n",
     "bad.kb:2: unknown option \"lenght=1\" in \"execute EfiSmbusQuickWrite 0x50 0 lenght=1\": "
     "execute takes pec=N, length=N|null, buffer=null, size=N, data=b0,b1,... and "
     "this=null|other"},
    {"UnknownOperation", "boot\nexecute EfiSmbusReadDword 0x50 0 length=4\n",
     "bad.kb:2: unknown operation \"EfiSmbusReadDword\" in \"execute EfiSmbusReadDword 0x50 0 "
     "length=4\": give the PI name (EfiSmbusReadByte, ...) or a number"},
    {"DataLongerThanBuffer", "boot\nexecute EfiSmbusWriteBlock 0x10 0 length=2 size=1 data=1,2\n",
     "bad.kb:2: 2 bytes of data= in \"execute EfiSmbusWriteBlock 0x10 0 length=2 size=1 "
     "data=1,2\": the buffer holds 1 bytes; shorten data= or raise size="},
    {"UnknownFault", "fault brownout\n",
     "bad.kb:1: unknown fault \"brownout\" in \"fault brownout\": a fault is bus-error, "
     "device-error, crc-error, busy, in-use, hang, byte-timeout or block-count"},
    {"FaultWithoutValue", "fault byte-timeout count=2\n",
     "bad.kb:1: byte-timeout without value= in \"fault byte-timeout count=2\": give value=N, the "
     "index of the byte never signalled"},
    {"UnknownService", "absent smm-cpu\n",
     "bad.kb:1: unknown service \"smm-cpu\" in \"absent smm-cpu\": a service is one of "
     "smm-base2, smm-access2, register-access, smm-variable, smm-status-code, "
     "runtime-status-code, hob-list, loaded-image, runtime-get-variable"},
    {"OddHexVariable", "var EFIDebug 0000800\n",
     "bad.kb:1: odd number of hex digits in \"0000800\" in \"var EFIDebug 0000800\": give two "
     "hex digits per byte, e.g. 00008000 for 00 00 80 00"},
    {"TopologyNeedsFourEntries", "topology rev=1 present=1,0 segment=0,0,0,0 bus=0,0,0,0\n",
     "bad.kb:1: present= with 2 entries in \"topology rev=1 present=1,0 segment=0,0,0,0 "
     "bus=0,0,0,0\": give one entry per chipset instance 0-3, e.g. present=1,1,0,0"},
};

class BadScenario : public ::testing::TestWithParam<BadInput> {};

// Empty output in both modes shows that the whole file is checked before the first line runs, even
// where, as in BadLineAfterGoodOnes, a boot and a valid operation come before the bad line.
TEST_P(BadScenario, IsRefusedBeforeAnythingRuns) {
  const std::string directory = ScratchDirectory();
  WriteText(directory + "/bad.kb", GetParam().text);
  for (const char *mode : {"--json", "--trace"}) {
    // The run starts inside the scratch directory and names the file without a path, so the
    // message begins with bad.kb: and not with a directory that changes.
    const Outcome run = RunKbolt({"run", "bad.kb", mode}, directory);
    EXPECT_EQ(run.exit_code, 2) << mode;
    EXPECT_EQ(run.out, "") << mode;
    EXPECT_EQ(run.err, std::string(GetParam().message) + "\n") << mode;
  }
  fs::remove_all(directory);
}

INSTANTIATE_TEST_SUITE_P(Messages, BadScenario, ::testing::ValuesIn(kBadInputs),
                         [](const ::testing::TestParamInfo<BadInput> &info) {
                           return std::string(info.param.name);
                         });

TEST(KboltCommandLine, RefusesWhatItCannotRun) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // There is no file and line to point at here, so the messages begin with the program's name, or
  // with the command's when the fault is in an argument only that command has.
  const Case cases[] = {
      {{"run", "/nonexistent/board.kb"},
       "kbolt: cannot read \"/nonexistent/board.kb\": no such file or not readable\n"},
      {{"dump", "0x80"},
       "kbolt: address 0x80 out of range: a device address is 7 bits, 0x00-0x7F\n"},
      {{"get", "0x50", "0x1G"},
       "kbolt: bad number \"0x1G\" for command: numbers are decimal (16) or 0x-hex (0x10)\n"},
      {{"set", "0x50", "0", "0x100"},
       "kbolt: byte 0x100 out of range: a byte is 0-255 (0x00-0xFF)\n"},
      {{"get", "0x50", "0", "q"}, "kbolt get: mode \"q\" is not one of b, w, bp, wp\n"},
      {{"detect", "--board", "/nonexistent/board.kb"},
       "kbolt: cannot read \"/nonexistent/board.kb\": no such file or not readable\n"},
  };
  for (const Case &c : cases) {
    const Outcome run = RunKbolt(c.args);
    EXPECT_EQ(run.exit_code, 2) << c.args[0];
    EXPECT_EQ(run.out, "") << c.args[0];
    EXPECT_EQ(run.err, c.message);
  }
}

// The i2c-tools views as their users know them, on the default board.
TEST(KboltTools, DetectShowsTheDefaultBoard) {
  const Outcome run = RunKbolt({"detect"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The blank cells are addresses that are not probed: 0x00 to 0x02 at the start and everything
  // above 0x77 at the end. The default board answers at 0x10, 0x18, 0x50 and 0x51.
  EXPECT_EQ(run.out,
            "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n"
            "00:          -- -- -- -- -- -- -- -- -- -- -- -- --\n"
            "10: 10 -- -- -- -- -- -- -- 18 -- -- -- -- -- -- --\n"
            "20: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
            "30: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
            "40: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
            "50: 50 51 -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
            "60: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
            "70: -- -- -- -- -- -- -- --\n");
}

TEST(KboltTools, DumpModesAgreeOnTheSpd) {
  const Outcome bytes = RunKbolt({"dump", "0x50"});
  const Outcome multi = RunKbolt({"dump", "0x50", "i"});
  ASSERT_EQ(bytes.exit_code, 0) << bytes.err;
  ASSERT_EQ(multi.exit_code, 0) << multi.err;
  // Without a mode the dump first prints a line saying which access it chose. That line is checked
  // here and cut off below, since the run with mode i prints the table alone.
  EXPECT_EQ(bytes.out.substr(0, bytes.out.find('\n') + 1),
            "No size specified (using byte-data access)\n");
  const std::string table = bytes.out.substr(bytes.out.find('\n') + 1);
  // The same contents read in two ways have to give the same table, down to the last character.
  EXPECT_EQ(table, multi.out);
  EXPECT_NE(table.find("00: 23 11 0c 02 45 21 00 00 00 60 00 03 01 03 80 00    #???E!...`.????.\n"),
            std::string::npos)
      << table;
}

TEST(KboltTools, GetAndSetThroughTheDriver) {
  Outcome run = RunKbolt({"get", "0x18", "0x05", "wp"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "0x0284\n");
  // Nothing answers at 0x2a on the default board. The arguments are valid, so this is a failed
  // read with exit code 1, not a refusal with 2.
  run = RunKbolt({"get", "0x2a", "0"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "Error: Read failed: EFI_DEVICE_ERROR\n");
  run = RunKbolt({"set", "0x18", "0x02", "0x0560", "wp"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "");
}

// A board file's set-up lines replace the default board for the tools.
TEST(KboltTools, BoardFileDescribesTheBus) {
  const std::string directory = ScratchDirectory();
  // The sensor's values are numbered from 0, so register 1 holds 0x1234, the word read below. The
  // execute line addresses 0x10, where this board has no device, and the tool succeeds all the
  // same.
  WriteText(directory + "/mine.kb",
            "topology rev=1 present=1,0,0,0 segment=0,0,0,0 bus=0,0,0,0\n"
            "device sensor 0x4c data=0,0x1234\nboot\nexecute EfiSmbusQuickWrite 0x10 0\n");
  const Outcome run = RunKbolt({"get", "0x4c", "1", "w", "--board", "mine.kb"}, directory);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "0x1234\n");
  // 0x50 answers on the default board but is not in mine.kb, so the failure shows that the file
  // replaces the default devices and does not add to them.
  const Outcome absent = RunKbolt({"get", "0x50", "0", "--board", "mine.kb"}, directory);
  EXPECT_EQ(absent.exit_code, 1);
  fs::remove_all(directory);
}

}  // namespace
}  // namespace kbolt::testing
