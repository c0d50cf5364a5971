/*
 * Runs the built kbolt binary as a child process and compares its exit code, standard output and
 * standard error with expected text, mostly to the byte. A test passes input as arguments, as
 * files in a scratch directory or as standard input, and RunKbolt returns what came out as an
 * Outcome. One parameterized suite compares the example scenarios with golden files and another
 * feeds in malformed scenarios; the remaining tests cover command-line refusals, the i2c-tools
 * style commands and the wording of results. The exit codes expected here are 0 for a finished
 * run, 1 for a failed transfer or lost output, and 2 for input refused before anything runs.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "KboltBinary.h"
#include "tools/kbolt/ScenarioFile.h"

namespace kbolt::testing {
namespace {

namespace fs = std::filesystem;

// Every examples/NAME.kb with a NAME.jsonl next to it; NAME.trace.jsonl, when present, is
// the same run with --trace. KBOLT_UPDATE_GOLDEN=1 rewrites the golden files instead.
std::vector<std::string> GoldenExamples() {
  std::vector<std::string> names;
  // Only this directory itself is listed, not its subdirectories. The iterator throws when the
  // directory cannot be opened, which happens while the tests are being registered, before the
  // first one runs.
  for (const auto &entry : fs::directory_iterator(KBOLT_EXAMPLES_DIR)) {
    if (entry.path().extension() == ".kb") {
      names.push_back(entry.path().stem().string());
    }
  }
  // Directory order is unspecified, so sorting keeps the order of the tests the same on every
  // machine.
  std::sort(names.begin(), names.end());
  return names;
}

// The parameter is the bare example name, without directory or suffix; the test adds both to reach
// the scenario and its golden files.
class ExampleEvents : public ::testing::TestWithParam<std::string> {};

// Runs one example with the given flags and compares the normalized output with one golden file,
// or rewrites that file in update mode. An ASSERT in here leaves only this helper, so a failed
// event check does not keep the caller from going on to the trace check.
void CheckGolden(const std::string &example, const std::string &golden,
                 const std::vector<std::string> &flags) {
  std::vector<std::string> args = {"run", example};
  args.insert(args.end(), flags.begin(), flags.end());
  const Outcome run = RunKbolt(args);
  // This comes before the update branch so that a failed run cannot overwrite a golden file. Text
  // on standard error fails the test as well, but does not stop an update.
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Assertion line numbers become 0 here, both for writing and for comparing. The golden file is
  // read back as it is, so one edited by hand must hold the zeros already.
  const std::string events = Normalize(run.out);
  // Only the presence of the variable counts: an empty value or 0 also turns on rewriting, and
  // then nothing is compared.
  if (std::getenv("KBOLT_UPDATE_GOLDEN") != nullptr) {
    WriteText(golden, events);
    return;
  }
  // A new example without its golden file fails here with a hint instead of being passed over.
  ASSERT_TRUE(fs::exists(golden)) << "no golden file " << golden
                                  << "; run with KBOLT_UPDATE_GOLDEN=1 to create it";
  EXPECT_EQ(events, ReadText(golden)) << example;
}

TEST_P(ExampleEvents, MatchGoldenFile) {
  const std::string base = std::string(KBOLT_EXAMPLES_DIR) + "/" + GetParam();
  CheckGolden(base + ".kb", base + ".jsonl", {"--json"});
  // The trace comparison is opted into by the file's existence, in update mode too. To start one
  // for an example, create an empty NAME.trace.jsonl and then run the update.
  if (fs::exists(base + ".trace.jsonl")) {
    CheckGolden(base + ".kb", base + ".trace.jsonl", {"--json", "--trace"});
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleEvents, ::testing::ValuesIn(GoldenExamples()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                           std::string name = info.param;
                           // GoogleTest accepts only letters, digits and underscores in a test
                           // name, so an example called two-words is listed as two_words. Two
                           // examples that differ only in - and _ would end up with the same name,
                           // which GoogleTest rejects.
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// A bad scenario gives one message naming file, line and token, exit code 2, and nothing
// runs: not even the lines before the bad one print an event.
struct BadInput {
  // Becomes the end of the test's name, so it must be unique in the table and made of letters,
  // digits and underscores.
  const char *name;
  // The whole content of bad.kb. It is a C string, so a NUL byte cannot be tested from this table;
  // ReadsFilesAsEditorsWriteThem does that with a std::string.
  const char *text;
  const char *message;
};

// Each row breaks one rule. In DuplicateAddress the clash is between notations, as decimal 80 is
// 0x50. In SecondEntryForACommand, 1 and 0x01 are the same command. The literals with \xC2\xA0 are
// split before EfiSmbus because a hex escape takes in every hex digit that follows, and E is one;
// joined up, the escape would no longer be the byte A0. When the list of keywords changes, the
// three rows that quote it in full must change with it.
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
    // kbolt-plan writes "protocol" for the installed instance; a scenario leaves this= out.
    {"ThisProtocolIsNoScenarioWord", "boot\nnotify this=protocol\n",
     "bad.kb:2: this=protocol in \"notify this=protocol\": this=null passes a null This, "
     "this=other another protocol instance"},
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
    // What a terminal would not show as itself is named byte by byte.
    {"NonBreakingSpace",
     "boot\nexecute\xC2\xA0"
     "EfiSmbusQuickWrite 0x50 0\n",
     "bad.kb:2: unknown keyword \"execute\\xC2\\xA0EfiSmbusQuickWrite\" in "
     "\"execute\\xC2\\xA0EfiSmbusQuickWrite 0x50 0\": a line starts with device, fault, tsc, "
     "tsc-table, io-base, topology, debug-hob, var, absent, alloc-fail, boot, execute, "
     "arp-device, get-arp-map, notify or state"},
    // A backslash typed in the file is doubled, so it reads apart from a byte shown as \xNN.
    {"TypedBackslashEscape",
     "boot\nexecute\\xC2\\xA0"
     "EfiSmbusQuickWrite 0x50 0\n",
     "bad.kb:2: unknown keyword \"execute\\\\xC2\\\\xA0EfiSmbusQuickWrite\" in "
     "\"execute\\\\xC2\\\\xA0EfiSmbusQuickWrite 0x50 0\": a line starts with device, fault, tsc, "
     "tsc-table, io-base, topology, debug-hob, var, absent, alloc-fail, boot, execute, "
     "arp-device, get-arp-map, notify or state"},
    {"ControlByte", "tsc 100\x1b[2J\n",
     "bad.kb:1: bad number \"100\\x1B[2J\" for frequency in \"tsc 100\\x1B[2J\": numbers are "
     "decimal (16) or 0x-hex (0x10)"},
    {"SecondEntryForACommand", "device block 0x10 entry=1:1,2 entry=0x01:3\n",
     "bad.kb:1: second entry for command 0x01 in \"device block 0x10 entry=1:1,2 "
     "entry=0x01:3\": a command holds one block; give one entry per command"},
    {"DataPastSize", "device eeprom 0x50 size=2 data=hex:010203\n",
     "bad.kb:1: 3 bytes of data= in \"device eeprom 0x50 size=2 data=hex:010203\": the eeprom "
     "holds 2 bytes; shorten data= or raise size= (at most 256)"},
    {"BadHexData", "device eeprom 0x50 data=hex:0g\n",
     "bad.kb:1: bad hex digit 'g' after hex: in \"device eeprom 0x50 data=hex:0g\": the bytes "
     "are hex digits 0-9, a-f, two per byte"},
    {"PageSelectAddressTaken", "device ee1004 0x50\ndevice sensor 0x37\n",
     "bad.kb:2: address 0x37 taken by the EE1004 page select in \"device sensor 0x37\": the "
     "ee1004 of line 1 answers 0x36 and 0x37; give this device another address"},
    {"TopologyNeedsFourEntries", "topology rev=1 present=1,0 segment=0,0,0,0 bus=0,0,0,0\n",
     "bad.kb:1: present= with 2 entries in \"topology rev=1 present=1,0 segment=0,0,0,0 "
     "bus=0,0,0,0\": give one entry per chipset instance 0-3, e.g. present=1,1,0,0"},
};

// The parameter is a whole table row, so a test has the input and its expected message together.
class BadScenario : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadScenario, IsRefusedBeforeAnythingRuns) {
  const ScratchDirectory scratch;
  const std::string &directory = scratch.path();
  // The file is named relative to the working directory given to RunKbolt, so the message starts
  // with plain bad.kb and does not depend on the scratch path.
  WriteText(directory + "/bad.kb", GetParam().text);
  for (const char *mode : {"--json", "--trace"}) {
    const Outcome run = RunKbolt({"run", "bad.kb", mode}, directory);
    EXPECT_EQ(run.exit_code, 2) << mode;
    EXPECT_EQ(run.out, "") << mode;
    // Equality with exactly one newline also rules out a second message or a note after the first.
    EXPECT_EQ(run.err, std::string(GetParam().message) + "\n") << mode;
  }
  fs::remove_all(directory);
}

INSTANTIATE_TEST_SUITE_P(Messages, BadScenario, ::testing::ValuesIn(kBadInputs),
                         [](const ::testing::TestParamInfo<BadInput> &info) {
                           return std::string(info.param.name);
                         });

// Covers what is refused because of the arguments or the kind of file named, before a scenario
// line is looked at. Every case must give exit code 2, an empty standard output and exactly the
// message listed.
TEST(KboltCommandLine, RefusesWhatItCannotRun) {
  struct Case {
    std::vector<std::string> args;
    // Unlike BadInput's message, this one includes the final newline.
    std::string message;
  };
  // Repeated options are tried in both spellings, --hardware=model and --hardware linux. The test
  // does not create x.kb, a.kb or b.kb, because those refusals come from the options alone. In get
  // 0 0x50 0, without -y, the 0 is taken as the address and 0x50 as the command, which leaves the
  // last 0 as a mode and explains the hint in the message. The write cases with --hardware linux
  // must stay refusals: one that got through would address the controller of the machine running
  // the tests.
  const Case cases[] = {
      {{"run", "/nonexistent/board.kb"},
       "kbolt: cannot read \"/nonexistent/board.kb\": no such file or directory\n"},
      {{"run", "/"}, "kbolt: cannot read \"/\": it is a directory: give a scenario file in it\n"},
      {{"run", "/dev/zero"},
       "kbolt: cannot read \"/dev/zero\": not a regular file: give a scenario file, or - for "
       "standard input\n"},
      {{"detect", "--board", "/"},
       "kbolt: cannot read \"/\": it is a directory: give a scenario file in it\n"},
      {{"detect", "--board", "a.kb", "--board", "b.kb"},
       "kbolt detect: --board given twice: give one board file\n"},
      {{"run", "x.kb", "--hardware=model", "--hardware", "linux"},
       "kbolt run: --hardware given twice: give model or linux once\n"},
      {{"run", "x.kb", "--phase", "dxe", "--phase=pei"},
       "kbolt run: --phase given twice: give smm, dxe or pei once\n"},
      {{"dump", "0x80"},
       "kbolt dump: address 0x80 out of range: a device address is 7 bits, 0x00-0x7F\n"},
      {{"get", "0x50", "0x1G"},
       "kbolt get: bad number \"0x1G\" for command: numbers are decimal (16) or 0x-hex (0x10)\n"},
      {{"get", "0x50", "010"},
       "kbolt get: command \"010\" has a leading zero, which i2c-tools reads as octal (8): write "
       "it without the zero, or as 0x-hex\n"},
      {{"set", "0x50", "0", "0x100"},
       "kbolt set: byte 0x100 out of range: a byte is 0-255 (0x00-0xFF)\n"},
      {{"set", "0x50", "0", "1", "2"}, "kbolt set: 2 values need mode s (an SMBus block write)\n"},
      {{"set", "0x50", "0", "1", "i"},
       "kbolt set: no mode i: the driver has no multi-byte write; s writes an SMBus block\n"},
      {{"get", "0x50", "0", "q"},
       "kbolt get: mode \"q\" is not one of b, w, c, s, i (add p for PEC)\n"},
      {{"get", "0x50", "0", "ip"},
       "kbolt get: no PEC on the multi-byte read: the driver refuses it (EFI_UNSUPPORTED); give "
       "i\n"},
      // i2c-tools habits: the bus first without -y, -f, a bus that Execute cannot reach.
      {{"get", "0", "0x50", "0"},
       "kbolt get: mode \"0\" is not one of b, w, c, s, i (add p for PEC) (to give I2CBUS "
       "first, as i2c-tools takes it, add -y)\n"},
      {{"set", "-f", "-y", "0", "0x50", "0", "1"},
       "kbolt takes no -f on the simulated board: there is no kernel driver to bypass, every "
       "transfer goes through the SMM driver (with --hardware linux, -f goes past a bound kernel "
       "driver and SPD writes)\n"},
      {{"get", "-y", "1", "0x50", "0"},
       "kbolt get: I2CBUS 1: the driver's Execute always works on the controller of chipset "
       "instance 0; give 0\n"},
      {{"dump", "--page", "2", "0x50"},
       "kbolt dump: page 2 out of range: an EE1004 SPD has pages 0 and 1, and all is both\n"},
      {{"detect", "-x"}, "kbolt detect: unknown option -x; kbolt detect --help shows the usage\n"},
      // --hardware linux refuses before it looks at the machine: what cannot be done on real
      // hardware, and a data write to an SPD address without -f.
      {{"get", "-y", "0", "0x50", "0", "--hardware", "real"},
       "kbolt get: --hardware \"real\": give model (the simulated board) or linux (this "
       "machine's controller)\n"},
      {{"run", KBOLT_EXAMPLES_DIR "/word.kb", "-f"},
       "kbolt run: -f needs --hardware linux: on the simulated board there is no kernel driver "
       "to bypass and no SPD to protect\n"},
      {{"detect", "-y", "0", "--hardware", "linux", "--vcd", "bus.vcd"},
       "kbolt: --vcd has nothing to record with --hardware linux: the real wire is not "
       "observed, only the driver's register accesses (--trace shows them)\n"},
      {{"set", "-y", "0", "0x53", "0", "1", "w", "--hardware=linux"},
       "kbolt: refusing to write to 0x53: 0x50-0x57 are the SPD EEPROMs of memory modules, and "
       "a write there can leave a machine unbootable: give -f if this device is not one\n"},
      {{"call", "-y", "0", "0x57", "0", "1", "--hardware", "linux"},
       "kbolt: refusing to write to 0x57: 0x50-0x57 are the SPD EEPROMs of memory modules, and "
       "a write there can leave a machine unbootable: give -f if this device is not one\n"},
      {{"detect", "-F", "1"},
       "kbolt detect: I2CBUS 1: the driver's Execute always works on the controller of chipset "
       "instance 0; give 0\n"},
  };
  for (const Case &c : cases) {
    const Outcome run = RunKbolt(c.args);
    EXPECT_EQ(run.exit_code, 2) << c.args[0];
    EXPECT_EQ(run.out, "") << c.args[0];
    // The message is compared in full, so rewording one in the program means changing its row
    // here.
    EXPECT_EQ(run.err, c.message);
  }
}

// A huge line is quoted in part, so the message stays one readable line.
TEST(KboltCommandLine, QuotesAtMostPartOfALongLine) {
  const ScratchDirectory scratch;
  const std::string &directory = scratch.path();
  // The long token has no spaces, so it is a single operation name of 100000 characters, which the
  // message would otherwise repeat in full.
  WriteText(directory + "/long.kb", "boot\nexecute " + std::string(100000, 'x') + "\n");
  const Outcome run = RunKbolt({"run", "long.kb"}, directory);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_LT(run.err.size(), 500u) << run.err.substr(0, 500);
  // The first newline must also be the last character, which makes it one line. An empty text
  // would satisfy this as well, because npos equals size() - 1 when the size is 0; the search for
  // the shortened quote below rules that out.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1);
  EXPECT_NE(run.err.find("xxx...\""), std::string::npos) << run.err.substr(0, 500);
  fs::remove_all(directory);
}

// A file saved with a byte order mark runs as the same file without it, also from
// standard input; a file without boot says that nothing ran.
TEST(KboltCommandLine, ReadsFilesAsEditorsWriteThem) {
  const ScratchDirectory scratch;
  const std::string &directory = scratch.path();
  // Reads back a known byte, so the expected output depends on the device line as well as on boot
  // and execute.
  const std::string plain =
      "device eeprom 0x50 data=7\nboot\nexecute EfiSmbusReadByte 0x50 0 length=1\n";
  WriteText(directory + "/plain.kb", plain);
  // The three bytes are the UTF-8 byte order mark. Left in place they would become part of the
  // first word, and device would be an unknown keyword.
  WriteText(directory + "/bom.kb", "\xEF\xBB\xBF" + plain);
  WriteText(directory + "/board.kb", "device eeprom 0x50\n");
  WriteText(directory + "/empty.kb", "");
  const Outcome expected = RunKbolt({"run", "plain.kb", "--json"}, directory);
  // The comparisons below measure against this run, so there is no point in going on if it failed.
  ASSERT_EQ(expected.exit_code, 0) << expected.err;
  EXPECT_EQ(RunKbolt({"run", "bom.kb", "--json"}, directory).out, expected.out);
  // The - makes kbolt read standard input, and the third argument is the file the shell connects
  // to it.
  EXPECT_EQ(RunKbolt({"run", "-", "--json"}, directory, directory + "/plain.kb").out, expected.out);
  // A stream of zeros ends at its first byte, not in all the memory there is; a file
  // larger than parsing could hold is refused before a byte is read (a sparse one here).
  const Outcome endless = RunKbolt({"run", "-"}, directory, "/dev/zero");
  EXPECT_EQ(endless.exit_code, 2);
  EXPECT_EQ(endless.err,
            "kbolt: cannot read standard input: a NUL byte at offset 0: a scenario is text\n");
  // The NUL is added as a counted string, since appending the literal "\0" would add nothing. It
  // lands right after the text, so the offset reported is plain.size().
  WriteText(directory + "/nul.kb", plain + std::string(1, '\0'));
  EXPECT_EQ(RunKbolt({"run", "nul.kb"}, directory).err,
            "kbolt: cannot read \"nul.kb\": a NUL byte at offset " + std::to_string(plain.size()) +
                ": a scenario is text\n");
  WriteText(directory + "/huge.kb", plain);
  // One byte over the limit is the smallest size refused. Growing the file fills it with zeros,
  // which would bring the NUL message if the content were read; getting the size message instead
  // shows that the size is checked first.
  fs::resize_file(directory + "/huge.kb", kbolt::cli::kMaxScenarioBytes + 1);
  const Outcome huge = RunKbolt({"run", "huge.kb"}, directory);
  EXPECT_EQ(huge.exit_code, 2);
  EXPECT_EQ(huge.err,
            "kbolt: cannot read \"huge.kb\": more than 1 GiB, about 15 million calls, which "
            "parsed would take some 3 GiB of memory: split it\n");
  // Set-up lines alone, or no lines at all, are a valid scenario, so the exit code is 0. The note
  // goes to standard error, which leaves standard output empty for a program reading events.
  for (const char *name : {"board.kb", "empty.kb"}) {
    const Outcome run = RunKbolt({"run", name}, directory);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kbolt: \"" + std::string(name) +
                           "\" has no boot line: nothing ran; a boot line starts the driver and "
                           "operations follow it\n");
  }
  fs::remove_all(directory);
}

// Output that cannot be written is a failure, not a finished run.
TEST(KboltCommandLine, FailsWhenTheOutputCannotBeWritten) {
  // The order of the redirections matters: standard error is first joined to the pipe, then
  // standard output alone goes to /dev/full, where each write fails for lack of space. Turned
  // round, the message would be lost there too. RunKbolt cannot serve here because it sends both
  // outputs to files of its own.
  const std::string command = std::string("'") + KBOLT_BINARY + "' board 2>&1 >/dev/full";
  FILE *pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char text[256] = {};
  // fread returns at end of file or when the buffer is full, so the whole message is in hand
  // before pclose waits for the child. The expected message is well below the 255 bytes allowed.
  const size_t got = fread(text, 1, sizeof text - 1, pipe);
  // pclose returns a wait status and not the exit code, hence WEXITSTATUS in the check.
  const int status = pclose(pipe);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(std::string(text, got), "kbolt: cannot write the output: no space left on device\n");
  // A trace lost on a full standard error is a failed run too.
  const std::string traced =
      std::string("'") + KBOLT_BINARY + "' get 0x50 0 --trace >/dev/null 2>/dev/full";
  // Here the read works and its value is thrown away; only the trace cannot be written, and that
  // alone must turn the exit code into 1.
  EXPECT_EQ(WEXITSTATUS(std::system(traced.c_str())), 1);
}

TEST(KboltCommandLine, UsageNamesTheRealHardwareOption) {
  const Outcome run = RunKbolt({"--help"});
  EXPECT_EQ(run.exit_code, 0);
  // The newline inside the searched text is where the help wraps, so reflowing that paragraph
  // breaks this check.
  EXPECT_NE(run.out.find("--hardware linux: this\nmachine's own SMBus controller"),
            std::string::npos)
      << run.out;
}

// The i2c-tools views as their users know them, on the default board.
TEST(KboltTools, DetectShowsTheDefaultBoard) {
  // The blanks at the start of the first row and the short last row show the range probed, 0x03 to
  // 0x77. 0x36 is listed beside the two SPDs at 0x50 and 0x51 because they acknowledge the page
  // query there while page 0 is selected.
  const Outcome run = RunKbolt({"detect"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out,
            "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f\n"
            "00:          -- -- -- -- -- -- -- -- -- -- -- -- --\n"
            "10: 10 -- -- -- -- -- -- -- 18 -- -- -- -- -- -- --\n"
            "20: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
            "30: -- -- -- -- -- -- 36 -- -- -- -- -- -- -- -- --\n"
            "40: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
            "50: 50 51 -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
            "60: -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- --\n"
            "70: -- -- -- -- -- -- -- --\n");
}

// With no MODE, dump says on stderr (as i2cdump does) which access it took, so the table
// alone goes to a file.
TEST(KboltTools, DumpModesAgreeOnTheSpd) {
  // The same 256 bytes are read in three ways: by the default access, by multi-byte reads and by
  // byte reads asked for by name. The tables must be identical; only the default one is announced
  // on standard error.
  const Outcome bytes = RunKbolt({"dump", "0x50"});
  const Outcome multi = RunKbolt({"dump", "0x50", "i"});
  const Outcome named = RunKbolt({"dump", "0x50", "b"});
  ASSERT_EQ(bytes.exit_code, 0) << bytes.err;
  ASSERT_EQ(multi.exit_code, 0) << multi.err;
  EXPECT_EQ(bytes.err, "No size specified (using byte-data access)\n");
  EXPECT_EQ(named.err, "");
  EXPECT_EQ(bytes.out, multi.out);
  EXPECT_EQ(bytes.out, named.out);
  EXPECT_NE(
      bytes.out.find("00: 23 11 0c 02 45 21 00 00 00 60 00 03 01 03 80 00    #???E!...`.????.\n"),
      std::string::npos)
      << bytes.out;
}

// Each i2c-tools mode reaches the default board through the operation it names.
TEST(KboltTools, ModesAsI2cToolsUsersTypeThem) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The sensor's 0x0284 is 644 steps of 1/16 degree, which is 40.25 C. SMBus takes the first byte
  // of a word as the low one, so 02 followed by 84 reads as 0x8402. A p after the mode letter asks
  // for PEC and must not change the value printed. Writes print nothing. The process call answers
  // 0x1234 with its complement 0xedcb, and the block process call returns its three bytes in
  // reverse order.
  const Case cases[] = {
      // The JC-42.4 sensor sends 0x0284 (40.25 C) high byte first: i2cget shows 0x8402.
      {{"get", "0x18", "0x05", "wp"}, "0x8402\n"},
      {{"get", "-y", "0", "0x18", "0x05", "w"}, "0x8402\n"},
      // EE1004: the page select at 0x36 or 0x37 goes to every SPD; page 1 holds the part
      // number at 329 (0x49 on that page).
      {{"set", "0x37", "0"}, ""},
      {{"get", "0x36"}, "0xff\n"},                 // the page query: acknowledged on page 0
      {{"get", "-y", "i2c-0", "0x50"}, "0x23\n"},  // receive byte
      {{"get", "0x50", "2", "c"}, "0x0c\n"},       // send byte 2, receive byte
      {{"get", "0x50", "0", "i", "4"}, "0x23 0x11 0x0c 0x02\n"},  // multi-byte read
      {{"get", "0x50", "0", "i", "2"}, "0x23 0x11\n"},            // two bytes are a list
      {{"get", "0x50", "0", "i", "1"}, "0x23\n"},  // one byte is printed as get prints it
      {{"get", "0x10", "1", "sp"},
       "0x4b 0x42 0x4f 0x4c 0x54 0x2d 0x42 0x4f 0x41 0x52 0x44 0x2d 0x31\n"},
      {{"set", "0x18", "0x02", "0x0560", "wp"}, ""},
      {{"set", "0x10", "2", "1", "2", "3", "sp"}, ""},
      {{"set", "0x50", "0x10"}, ""},  // send byte
      {{"call", "0x10", "1", "0x1234"}, "0xedcb\n"},
      {{"call", "0x10", "1", "1", "2", "3", "sp"}, "0x03 0x02 0x01\n"},
  };
  for (const Case &c : cases) {
    const Outcome run = RunKbolt(c.args);
    // Standard error is not compared, only shown when the exit code is wrong.
    EXPECT_EQ(run.exit_code, 0) << c.args[0] << " " << c.args[1] << ": " << run.err;
    EXPECT_EQ(run.out, c.out) << c.args[0] << " " << c.args[1];
  }
}

// The commands an i2c-tools user types first, with kbolt in place of the i2c prefix: each
// works, or says in one line what kbolt does instead.
TEST(KboltTools, I2cToolsHabitsWorkOrSayWhatKboltDoes) {
  // The list does not say which commands work and which are refused; the loop accepts either
  // outcome, provided the output is tidy. A habit can therefore move from refused to supported
  // without an edit here.
  const std::vector<std::string> habits[] = {
      {"detect", "-l"},
      {"detect", "-y", "0"},
      {"detect", "-F", "0"},
      {"detect", "-y", "-a", "0", "0x00", "0x7f"},
      {"dump", "-y", "0", "0x50"},
      {"dump", "-y", "-r", "0x00-0x3f", "0", "0x50", "b"},
      {"dump", "-y", "0", "0x18", "w"},
      {"get", "-y", "0", "0x50", "0x00"},
      {"get", "-y", "0", "0x18", "0x05", "w"},
      {"set", "-y", "0", "0x50", "0x00", "0x12"},
      {"set", "-y", "0", "0x10", "0x02", "1", "2", "3", "s"},
      {"get", "-y", "0", "0x50", "0x00", "i", "16"},
      {"get", "-f", "-y", "0", "0x50", "0x00"},
      {"dump", "-f", "-y", "0", "0x50"},
  };
  for (const std::vector<std::string> &args : habits) {
    const Outcome run = RunKbolt(args);
    std::string shown;
    for (const std::string &arg : args) {
      shown += " " + arg;
    }
    if (run.exit_code == 0) {
      // A dump whose last argument is neither b nor w was given no mode, so it must announce its
      // default access: dump -y 0 0x50 ends in the address. A dump habit with another mode, such
      // as i, would need adding to this condition.
      if (args[0] == "dump" && args.back() != "b" && args.back() != "w") {
        EXPECT_EQ(run.err, "No size specified (using byte-data access)\n") << shown;
      } else {
        EXPECT_EQ(run.err, "") << shown;
      }
      continue;
    }
    // What does not work must be refused as a usage error. Exit code 1, a transfer that was tried
    // and failed, is not accepted.
    EXPECT_EQ(run.exit_code, 2) << shown << ": " << run.err;
    EXPECT_EQ(run.out, "") << shown;
    // Exactly one newline keeps the refusal to a single line.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << shown << ": " << run.err;
  }
}

// A failed transfer is exit 1 with the status, and the reason where the driver's rule
// is known from the arguments.
TEST(KboltTools, FailedTransfersSayWhy) {
  // No device sits at 0x2a on the default board. The arguments break no rule of the driver, so the
  // message is the bare status with no reason after it.
  Outcome run = RunKbolt({"get", "0x2a", "0"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "Error: Read failed: EFI_DEVICE_ERROR\n");
  const ScratchDirectory scratch;
  const std::string &directory = scratch.path();
  // A plain eeprom, unlike an ee1004, brings no page select with it, so nothing acknowledges 0x37.
  // The file needs no boot line, as the tool boots the board itself.
  WriteText(directory + "/small.kb", "device eeprom 0x50\n");
  run = RunKbolt({"dump", "0x50", "--page", "1", "--board", "small.kb"}, directory);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  // The access note is printed before the page select is tried, so it appears even though no table
  // follows.
  EXPECT_EQ(run.err,
            "No size specified (using byte-data access)\n"
            "Error: page select (send byte to 0x37) failed: EFI_DEVICE_ERROR: the board has no "
            "EE1004 SPD EEPROM to take it\n");
  fs::remove_all(directory);
}

// The two pages of an EE1004 SPD through --page: page 1 holds the manufacturing data.
TEST(KboltTools, DumpSelectsTheSpdPage) {
  // Offsets on page 1 start at byte 256 of the SPD. The part number at byte 329 is therefore at
  // 329 - 256 = 73, or 0x49, which is the tenth column of row 40, where KBOLT-8 begins.
  const Outcome page1 = RunKbolt({"dump", "0x51", "--page", "1", "-r", "0x40-0x5f"});
  ASSERT_EQ(page1.exit_code, 0) << page1.err;
  EXPECT_NE(
      page1.out.find("40: 00 00 01 26 51 4b 42 00 02 4b 42 4f 4c 54 2d 38    ..?&QKB.?KBOLT-8\n"),
      std::string::npos)
      << page1.out;
  // Asking for page 0 by number must show the start of the SPD and not the page read by the run
  // before.
  const Outcome page0 = RunKbolt({"dump", "0x51", "--page", "0", "-r", "0x00-0x0f"});
  EXPECT_NE(page0.out.find("00: 23 11 0c 02"), std::string::npos) << page0.out;
}

// The human result names the driver's rule when the arguments alone broke it, and shows
// the Length passed in when the driver changed it; a failure on the bus gets no reason.
TEST(KboltRun, ResultsSayWhyTheDriverRefused) {
  const ScratchDirectory scratch;
  const std::string &directory = scratch.path();
  // The first four calls break a rule of the driver by their arguments alone. The last two both go
  // to 0x2a, where there is no device: with length=1 the Length rule answers before the bus is
  // used, while length=2 passes that rule and fails on the bus. The bytes 01 02 show that a
  // refused read leaves the caller's buffer as it was.
  WriteText(directory + "/refused.kb",
            "topology rev=1 present=1,0,0,0 segment=0,0,0,0 bus=0,0,0,0\n"
            "device sensor 0x18\nboot\n"
            "execute EfiSmbusReadWord 0x18 5 length=1\n"
            "execute EfiSmbusReadByte 0x18 0 length=4 pec=1\n"
            "execute EfiSmbusWriteBlock 0x18 0 length=33 size=40\n"
            "execute EfiSmbusQuickRead 0x18 0 pec=1\n"
            "execute EfiSmbusReadWord 0x2a 0 length=1 data=hex:0102\n"
            "execute EfiSmbusReadWord 0x2a 0 length=2\n");
  const Outcome run = RunKbolt({"run", "refused.kb"}, directory);
  // A call that returns an error is a result of the scenario, not a failure of the run, so the
  // exit code stays 0.
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Without size= these buffers hold 32 bytes, and the zeros at the end are folded: two bytes and
  // +30x00, or four bytes and +28x00. Where the driver changed Length, the caller's value follows
  // in brackets, as in length=2 (passed 1). The block write's line stops at length=33, so its
  // buffer is not compared.
  for (const char *line : {
           "EfiSmbusReadWord address=0x18 command=0x05 pec=0: EFI_BUFFER_TOO_SMALL (a word "
           "operation needs Length 2) length=2 (passed 1) buffer=[00 00 +30x00]\n",
           "EfiSmbusReadByte address=0x18 command=0x00 pec=1: EFI_UNSUPPORTED (no PEC on the "
           "multi-byte read) length=4 buffer=[00 00 00 00 +28x00]\n",
           "EfiSmbusWriteBlock address=0x18 command=0x00 pec=0: EFI_INVALID_PARAMETER (a block "
           "takes Length 1-32) length=33",
           "EfiSmbusQuickRead address=0x18 command=0x00 pec=1: EFI_UNSUPPORTED (no PEC on a quick "
           "command) length=null buffer=null\n",
           "EfiSmbusReadWord address=0x2A command=0x00 pec=0: EFI_BUFFER_TOO_SMALL (a word "
           "operation needs Length 2) length=2 (passed 1) buffer=[01 02 +30x00]\n",
           "EfiSmbusReadWord address=0x2A command=0x00 pec=0: EFI_DEVICE_ERROR length=2 "
           "buffer=[00 00 +30x00]\n",
       }) {
    // Each line is searched for separately, so their order in the output is not checked.
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\nin:\n" << run.out;
  }
  fs::remove_all(directory);
}

// --trace shows the command's own call; the boot is one line.
TEST(KboltTools, TraceFoldsTheBoot) {
  const Outcome run = RunKbolt({"get", "0x18", "5", "wp", "--trace"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.err.starts_with("boot: EFI_SUCCESS, ")) << run.err;
  const size_t first_break = run.err.find('\n');
  EXPECT_NE(run.err.find("--trace-boot to see them"), std::string::npos);
  // The text right after the first newline must already be the command's own call, which proves
  // that the boot took a single line.
  EXPECT_EQ(run.err.substr(first_break + 1).find("execute EfiSmbusReadWord"), 0u) << run.err;
  // The command byte 0x05 is written to the sensor before the data is read back, so the bus line
  // starts with the write direction.
  EXPECT_NE(run.err.find("bus: S 0x18 W ack, 0x05 ack"), std::string::npos);
  const Outcome full = RunKbolt({"get", "0x18", "5", "wp", "--trace-boot"});
  // A rough ratio is enough to show that the boot is unfolded, without tying the test to the exact
  // number of steps the boot takes.
  EXPECT_GT(full.err.size(), run.err.size() * 3);
}

// A board file's set-up lines replace the default board for the tools.
TEST(KboltTools, BoardFileDescribesTheBus) {
  const ScratchDirectory scratch;
  const std::string &directory = scratch.path();
  // The boot and execute lines are there to show that the tool accepts a full scenario as a board:
  // the output below is the answer to get alone. The sensor's data= is a list of words by command,
  // so command 1 holds 0x1234.
  WriteText(directory + "/mine.kb",
            "topology rev=1 present=1,0,0,0 segment=0,0,0,0 bus=0,0,0,0\n"
            "device sensor 0x4c data=0,0x1234\nboot\nexecute EfiSmbusQuickWrite 0x10 0\n");
  const Outcome run = RunKbolt({"get", "0x4c", "1", "w", "--board", "mine.kb"}, directory);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "0x1234\n");
  // 0x50 answers on the default board, so a failure here shows that the file replaces that board
  // and does not add to it.
  const Outcome absent = RunKbolt({"get", "0x50", "0", "--board", "mine.kb"}, directory);
  EXPECT_EQ(absent.exit_code, 1);
  // fill= is what lies past data=, given as hex: or as a list.
  WriteText(directory + "/filled.kb", "device eeprom 0x50 size=8 fill=0x5a data=hex:0102\n");
  // The eeprom holds 01 02 and then 0x5a up to its eighth byte. Three bytes from offset 1 are thus
  // the last data byte and two fill bytes.
  const Outcome filled =
      RunKbolt({"get", "0x50", "1", "i", "3", "--board", "filled.kb"}, directory);
  EXPECT_EQ(filled.out, "0x02 0x5a 0x5a\n") << filled.err;
  // A board can carry a flaky device: its fault lines are armed after the boot.
  WriteText(directory + "/flaky.kb", "device sensor 0x4c data=0,0x1234\nfault device-error\n");
  // The sensor is the same as in mine.kb, so the armed fault accounts for the failure. Had the
  // boot used the fault up, this read would return 0x1234.
  const Outcome flaky = RunKbolt({"get", "0x4c", "1", "w", "--board", "flaky.kb"}, directory);
  EXPECT_EQ(flaky.exit_code, 1);
  EXPECT_EQ(flaky.err, "Error: Read failed: EFI_DEVICE_ERROR\n");
  fs::remove_all(directory);
}

}  // namespace
}  // namespace kbolt::testing
