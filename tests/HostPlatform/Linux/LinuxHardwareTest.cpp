// The Linux backend on a fixture of the system's views: a sysfs PCI directory, an FADT and a
// lockdown file in a scratch directory. What it finds, what it refuses, and that it routes
// the driver's configuration accesses to the right function and no port is reached that
// was not granted (the fixture grants none: an inb there would kill the test).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "HostPlatform/Hardware/Trace.h"
#include "HostPlatform/Linux/ControllerReset.h"
#include "HostPlatform/Linux/LinuxHardware.h"
#include "HostPlatform/Linux/LinuxSystem.h"
#include "HostPlatform/Linux/PortGrant.h"
#include "HostPlatform/Linux/SignalHold.h"
#include "KestrelBoltSettings.h"

namespace {

namespace fs = std::filesystem;
using kbolt::linuxhw::FindSystem;
using kbolt::linuxhw::LinuxHardware;
using kbolt::linuxhw::PmTimerSource;
using kbolt::linuxhw::SystemPaths;
using kbolt::linuxhw::SystemView;

// Stores the low count bytes of value at offset at, least significant first, as PCI configuration
// space and ACPI tables hold numbers: Put(lpc, 0x40, 0x0601, 2) leaves 0x01 at 0x40 and 0x06 at
// 0x41. The vector must already reach at + count, since nothing is resized or checked, and count
// may be at most 4, the width of value.
void Put(std::vector<uint8_t> &bytes, size_t at, uint32_t value, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

// Replaces the whole file and creates missing parent directories. The stream is a temporary, so it
// is closed when the statement ends and the bytes are there for whoever opens the path next.
void Write(const fs::path &path, const std::vector<uint8_t> &bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const fs::path &path, const std::string &text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A file that cannot be opened comes back as an empty vector, not as an error, so a caller that
// indexes the result relies on the file being there and long enough.
std::vector<uint8_t> Read(const fs::path &path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// An FADT of ACPI 2.0+ length with PM_TMR_BLK (and, when given, X_PM_TMR_BLK in System I/O).
std::vector<uint8_t> Fadt(uint32_t pm_timer_block, uint8_t length = 4, uint32_t extended = 0,
                          uint8_t extended_space = 1) {
  // Everything not set below stays zero, including the upper half of the 64-bit extended address.
  std::vector<uint8_t> table(276, 0);
  table[0] = 'F', table[1] = 'A', table[2] = 'C', table[3] = 'P';
  // The table header carries the table's own length at offset 4, so it is taken from the vector
  // and cannot drift from the real size.
  Put(table, 4, static_cast<uint32_t>(table.size()), 4);
  Put(table, 76, pm_timer_block, 4);
  table[91] = length;
  // The extended block is a generic address structure: the address space id at 208 (0 is memory, 1
  // is System I/O) and the address itself four bytes later, at 212. An address of 0 there means no
  // extended block is given.
  table[208] = extended_space;
  Put(table, 212, extended, 4);
  return table;
}

// Builds a small machine on disk for each test and deletes it afterwards. The members are public
// because the refusal cases are plain function pointers that receive the fixture by reference and
// damage it from outside the class.
class LinuxSystemFixture : public ::testing::Test {
 public:
  void SetUp() override {
    // Process id and test name together keep tests that run in parallel processes out of each
    // other's directories. The name is also the same on every SetUp within one test, which the
    // refusal test depends on.
    root_ = fs::temp_directory_path() /
            ("kbolt-linux-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed may have left a directory under the same name; stale links or records
    // in it would change what is found.
    fs::remove_all(root_);
    paths_.pci = (root_ / "devices").string();
    paths_.fadt = (root_ / "FACP").string();
    paths_.lockdown = (root_ / "lockdown").string();
    paths_.check_privileges = false;
    // A host bridge with an empty configuration file: a function that the search by class has to
    // pass over.
    AddFunction("0000:00:00.0", 0x060000, {});
    smbus_config_.assign(256, 0);
    // Vendor and device share the first register: the low half, 0x8086, is the vendor at offset 0
    // and the high half, 0x2930, the device at offset 2.
    Put(smbus_config_, 0x00, 0x29308086, 4);
    // Bit 0 of a base address register marks it as I/O space, so 0xB101 reads as the port base
    // 0xB100.
    Put(smbus_config_, 0x20, 0x0000B101, 4);  // I/O base 0xB100
    AddFunction("0000:00:1f.3", 0x0C0500, smbus_config_);
    std::vector<uint8_t> lpc(256, 0);
    // The timer lies 8 above the PM base, so 0x600 gives 0x608, the very port the FADT below
    // names. The two sources agree on purpose, and only pm_timer_source tells which one was used.
    Put(lpc, 0x40, 0x0601, 2);  // PM base 0x600
    lpc[0x44] = 0x80;
    AddFunction("0000:00:1f.0", 0x060100, lpc);
    Write(paths_.fadt, Fadt(0x608));
    // The kernel puts brackets around the mode in force; here that is none.
    WriteText(paths_.lockdown, "[none] integrity confidentiality\n");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path SmbusConfig() const { return fs::path(paths_.pci) / "0000:00:1f.3" / "config"; }

  fs::path root_;
  SystemPaths paths_;
  std::vector<uint8_t> smbus_config_;

 protected:
  // Adds a function, or overwrites the class and configuration of one that is already there. The
  // configuration may be shorter than 256 bytes, or empty.
  void AddFunction(const std::string &name, uint32_t class_code,
                   const std::vector<uint8_t> &config) {
    char text[16];
    // The text form sysfs uses, such as 0x0c0500 and a newline: nine characters and the
    // terminator, well within the 16 bytes.
    std::snprintf(text, sizeof text, "0x%06x\n", class_code);
    WriteText(fs::path(paths_.pci) / name / "class", text);
    Write(fs::path(paths_.pci) / name / "config", config);
  }
};

TEST_F(LinuxSystemFixture, FindsTheControllerByClassItsWindowAndTheFadtTimer) {
  SystemView view;
  ASSERT_EQ(FindSystem(paths_, view), "");
  EXPECT_EQ(view.smbus.Name(), "0000:00:1f.3");
  EXPECT_EQ(view.io_base, 0xB100);
  EXPECT_EQ(view.pm_timer_port, 0x608);
  EXPECT_EQ(view.pm_timer_source, PmTimerSource::kFadt);
  // There is no driver link in the fixture, and that is reported as no value, not as an empty
  // name.
  EXPECT_FALSE(view.driver.has_value());
}

TEST_F(LinuxSystemFixture, NamesTheBoundDriver) {
  fs::create_directories(root_ / "drivers" / "i2c_i801");
  // sysfs shows a bound driver as a symbolic link to the driver's directory, and the last
  // component of its target is the name expected below.
  fs::create_symlink(root_ / "drivers" / "i2c_i801",
                     fs::path(paths_.pci) / "0000:00:1f.3" / "driver");
  SystemView view;
  ASSERT_EQ(FindSystem(paths_, view), "");
  EXPECT_EQ(view.driver, "i2c_i801");
}

TEST_F(LinuxSystemFixture, TakesTheTimerPortFromWhereTheSystemGivesIt) {
  struct Case {
    const char *name;
    std::vector<uint8_t> fadt;  // empty: no FADT
    uint8_t lpc_decode;
    uint16_t port;
    PmTimerSource source;
  };
  // In the cases that fall back to the chipset, the port is 0x600 + 8 = 0x608, the same as in the
  // rejected FADT. The expected source is therefore what proves that the block of 0 or 3 bytes was
  // really passed over.
  const Case cases[] = {
      {"extended block in System I/O wins", Fadt(0x608, 4, 0x1808), 0x80, 0x1808,
       PmTimerSource::kFadt},
      {"extended block in memory space is skipped", Fadt(0x608, 4, 0xFED00000, 0), 0x80, 0x608,
       PmTimerSource::kFadt},
      {"a block that is not 4 bytes is no timer", Fadt(0x608, 0), 0x80, 0x608,
       PmTimerSource::kChipset},
      {"a block of 3 bytes is no timer either", Fadt(0x608, 3), 0x80, 0x608,
       PmTimerSource::kChipset},
      {"no FADT: the chipset's PM base", {}, 0x80, 0x608, PmTimerSource::kChipset},
  };
  for (const Case &c : cases) {
    // The table of the previous case has to go first, or the case without an FADT would still find
    // one.
    fs::remove(paths_.fadt);
    if (!c.fadt.empty()) {
      Write(paths_.fadt, c.fadt);
    }
    SystemView view;
    ASSERT_EQ(FindSystem(paths_, view), "") << c.name;
    EXPECT_EQ(view.pm_timer_port, c.port) << c.name;
    EXPECT_EQ(view.pm_timer_source, c.source) << c.name;
  }
}

TEST_F(LinuxSystemFixture, RefusesInOneLineWithNothingTouched) {
  struct Case {
    const char *name;
    void (*change)(LinuxSystemFixture &);
    std::string message;
  };
  // The messages are compared whole, so a change of wording has to be made here too. Each case
  // breaks one thing in an otherwise good fixture, so only the check it is named after can be the
  // one that refuses.
  const Case cases[] = {
      {"no sysfs", [](LinuxSystemFixture &f) { fs::remove_all(f.paths_.pci); },
       "no sysfs: " + paths_.pci + " cannot be listed (mount sysfs on /sys)"},
      {"no controller",
       [](LinuxSystemFixture &f) { fs::remove_all(fs::path(f.paths_.pci) / "0000:00:1f.3"); },
       "no SMBus host controller (PCI class 0x0C05) on this machine"},
      {"lockdown",
       [](LinuxSystemFixture &f) {
         // Only the brackets move: the same three words are listed, and integrity is now the mode
         // in force.
         WriteText(f.paths_.lockdown, "none [integrity] confidentiality\n");
       },
       "the kernel is locked down (integrity), so it refuses user-space port access: boot "
       "without lockdown (Secure Boot off, or lockdown=none) to use --hardware linux"},
      {"no I/O window",
       [](LinuxSystemFixture &f) {
         // The I/O bit is set but the base is zero, as in a register nobody has programmed.
         Put(f.smbus_config_, 0x20, 0x00000001, 4);
         Write(f.SmbusConfig(), f.smbus_config_);
       },
       "the SMBus controller at 0000:00:1f.3 has no I/O window (register 0x20 reads 0x00000001): "
       "the firmware left it unprogrammed, so there is nothing safe to reach"},
      {"a memory BAR is no I/O window",
       [](LinuxSystemFixture &f) {
         // The same address as the good fixture with bit 0 clear, which makes it a memory address;
         // 0xB100 must not be taken for a port.
         Put(f.smbus_config_, 0x20, 0x0000B100, 4);
         Write(f.SmbusConfig(), f.smbus_config_);
       },
       "the SMBus controller at 0000:00:1f.3 has no I/O window (register 0x20 reads 0x0000b100): "
       "the firmware left it unprogrammed, so there is nothing safe to reach"},
      {"another vendor's controller",
       [](LinuxSystemFixture &f) {
         // The low half of the register is the vendor, so this reads as vendor 0x1022 while the
         // class still says SMBus.
         Put(f.smbus_config_, 0x00, 0x790B1022, 4);
         Write(f.SmbusConfig(), f.smbus_config_);
       },
       "the SMBus controller at 0000:00:1f.3 is not Intel's (vendor 0x1022): the driver's "
       "registers are those of Intel's ICH-style controller, and they mean something else "
       "there"},
      {"no timer",
       [](LinuxSystemFixture &f) {
         // Both sources have to fail for this refusal. Removing the FADT alone would fall back to
         // the chipset, so its PM base and decode byte are zeroed as well.
         fs::remove(f.paths_.fadt);
         std::vector<uint8_t> lpc(256, 0);
         Write(fs::path(f.paths_.pci) / "0000:00:1f.0" / "config", lpc);
       },
       "no ACPI PM timer: neither the FADT (" + paths_.fadt +
           ") nor the chipset's PM base register gives its port, and the driver needs it to "
           "measure the TSC rate it waits by"},
  };
  for (const Case &c : cases) {
    // Each change is destructive, so every case starts from a fresh fixture. The paths come out
    // the same after SetUp, which keeps the messages that were built from paths_ before the loop
    // valid.
    TearDown();
    SetUp();
    c.change(*this);
    SystemView view;
    EXPECT_EQ(FindSystem(paths_, view), c.message) << c.name;
  }
}

TEST_F(LinuxSystemFixture, SelectsAmongSeveralControllersByNumberOrAddress) {
  std::vector<uint8_t> amd(256, 0);
  Put(amd, 0x00, 0x790B1022, 4);
  // Added after 1f.3 but expected before it: the list is ordered by address, 0x12, 0x14, 0x1f, and
  // the bus numbers 0, 1, 2 are positions in that list.
  AddFunction("0000:00:12.0", 0x0C0500, smbus_config_);
  AddFunction("0000:00:14.0", 0x0C0500, amd);
  const auto listed = kbolt::linuxhw::ListControllers(paths_.pci);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].where.Name(), "0000:00:12.0");
  EXPECT_EQ(listed[1].where.Name(), "0000:00:14.0");
  // A controller of another vendor is still listed and still takes up a number; it is refused only
  // when it is chosen.
  EXPECT_FALSE(listed[1].supported);
  EXPECT_EQ(listed[1].vendor, 0x1022u);
  EXPECT_TRUE(listed[2].supported);
  struct Case {
    kbolt::linuxhw::ControllerChoice choice;
    std::string found;  // empty: refused with `refusal` at its start
    std::string refusal;
  };
  // With three controllers the valid numbers are 0 to 2, so 3 is the first one refused. An address
  // without a domain, 00:1f.3, means domain 0000, and an empty choice gives the first controller
  // listed.
  const Case cases[] = {
      {{}, "0000:00:12.0", ""},
      {{2, std::nullopt}, "0000:00:1f.3", ""},
      {{std::nullopt, kbolt::linuxhw::ParsePciLocation("00:1f.3")}, "0000:00:1f.3", ""},
      {{1, std::nullopt}, "", "the SMBus controller at 0000:00:14.0 is not Intel's"},
      {{3, std::nullopt}, "", "no I2C bus 3: this machine has 3 SMBus host controllers"},
      {{std::nullopt, kbolt::linuxhw::ParsePciLocation("0000:00:1f.4")},
       "",
       "no SMBus host controller at 0000:00:1f.4"},
  };
  for (const Case &c : cases) {
    SystemView view;
    const std::string problem = FindSystem(paths_, view, c.choice);
    if (c.found.empty()) {
      // rfind with position 0 can match only at the start, so this tests for a prefix; the rest of
      // the message is left open.
      EXPECT_EQ(problem.rfind(c.refusal, 0), 0u) << problem;
    } else {
      EXPECT_EQ(problem, "");
      EXPECT_EQ(view.smbus.Name(), c.found);
    }
  }
  // The parser needs the function number, and it takes the whole text or nothing: one trailing
  // character is enough to reject an address.
  EXPECT_FALSE(kbolt::linuxhw::ParsePciLocation("00:1f").has_value());
  EXPECT_FALSE(kbolt::linuxhw::ParsePciLocation("0000:00:1f.3x").has_value());
}

// Records what the board reports and traces.
class Observer final : public kbolt::hw::TraceSink, public kbolt::hw::ComplaintSink {
 public:
  // Both lists keep the order of arrival, so the tests can match an entry to the access that
  // caused it by its index.
  void OnComplaint(const kbolt::hw::ModelComplaint &c) override { complaints.push_back(c); }
  void OnConfig(const kbolt::hw::ConfigAccess &a) override { configs.push_back(a); }
  std::vector<kbolt::hw::ModelComplaint> complaints;
  std::vector<kbolt::hw::ConfigAccess> configs;
};

// The memory-mapped configuration address of a function on bus 0: 32 KiB per device and 4 KiB per
// function. Config(4, 0x20) is the base plus 0xF8000 + 0x4000 + 0x20, that is, plus 0xFC020.
constexpr UINTN Config(UINT32 function, UINT32 reg, UINT32 device = 31) {
  return PCI_EXPRESS_BASE + (device << 15) + (function << 12) + reg;
}

// Adds an open board without any port access. The driver addresses its SMBus controller as device
// 31 function 4, while the fixture has it at function 3, so the tests here also show that accesses
// are translated.
class LinuxBoardFixture : public LinuxSystemFixture {
 protected:
  void SetUp() override {
    LinuxSystemFixture::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so the tests can use board_
    // without checking it.
    ASSERT_EQ(FindSystem(paths_, view_), "");
    board_ = std::make_unique<LinuxHardware>(view_);
    ASSERT_EQ(board_->OpenConfigOnly(paths_), "");
    // The sinks are attached after opening, so whatever the board reads while it opens is not
    // recorded and the tests can count only their own accesses.
    board_->SetComplaintSink(&observer_);
    board_->SetTraceSink(&observer_);
  }

  SystemView view_;
  std::unique_ptr<LinuxHardware> board_;
  Observer observer_;
};

TEST_F(LinuxBoardFixture, RoutesTheDriversFunctionsToTheRealOnes) {
  // Both ways the driver finds a register land in the same place.
  EXPECT_EQ(board_->ConfigAddress(0, (31u << 15) | (4u << 12) | 0x20), Config(4, 0x20));
  // The second argument alone does not decide the address: with a first argument other than 0, the
  // same function and device give address 0.
  EXPECT_EQ(board_->ConfigAddress(1, (31u << 15) | (4u << 12)), 0u);
  EXPECT_EQ(board_->MmioRead(Config(4, 0x20), 32), 0x0000B101u);
  EXPECT_EQ(board_->MmioRead(Config(4, 0x00), 16), 0x8086u);
  // The PM view: decode on, the base the timer port lies 8 above.
  EXPECT_EQ(board_->MmioRead(Config(0, 0x44), 8), 0x80u);
  // The driver may look for the PM base in function 2 or in function 0, and both have to show the
  // same value.
  EXPECT_EQ(board_->MmioRead(Config(2, 0x40), 16), 0x0601u);
  EXPECT_EQ(board_->MmioRead(Config(0, 0x40), 16), 0x0601u);
  EXPECT_TRUE(observer_.complaints.empty());
  // One entry for each of the five MmioRead calls above; the two ConfigAddress calls only compute
  // an address and leave no trace.
  ASSERT_EQ(observer_.configs.size(), 5u);
  EXPECT_EQ(observer_.configs[0].value, 0x0000B101u);
  EXPECT_EQ(observer_.configs[0].address, Config(4, 0x20));
}

TEST_F(LinuxBoardFixture, WritesOnlyTheTwoRegistersTheDriverPrograms) {
  board_->MmioWrite(Config(4, 0x04), 8, 0x01);
  board_->MmioWrite(Config(4, 0x40), 8, 0x01);
  EXPECT_TRUE(observer_.complaints.empty());
  struct Refused {
    UINTN address;
    UINT32 width;
  };
  // The width counts as well as the register: 0x04 was accepted as a byte above and is refused
  // here as 16 bits. The others are the I/O base, the PM view, an unrouted function and an address
  // outside configuration space.
  for (const Refused r :
       {Refused{Config(4, 0x20), 32}, Refused{Config(4, 0x04), 16}, Refused{Config(0, 0x40), 16},
        Refused{Config(0, 0x44), 8}, Refused{Config(3, 0x00), 8}, Refused{0x1000, 8}}) {
    // The value is 0 so that a write that slipped through would show: it would clear the 0x01 just
    // stored at 0x04 or the I/O base at 0x20.
    board_->MmioWrite(r.address, r.width, 0);
  }
  const std::vector<uint8_t> config = Read(SmbusConfig());
  EXPECT_EQ(config[0x04], 0x01);
  EXPECT_EQ(config[0x40], 0x01);
  EXPECT_EQ(config[0x20], 0x01);  // the I/O base untouched
  EXPECT_EQ(config[0x21], 0xB1);
  EXPECT_EQ(observer_.complaints.size(), 6u);
}

TEST_F(LinuxBoardFixture, AnUnroutedFunctionReadsAllOnesAndIsReported) {
  // All ones is what a PCI read of an absent function returns. It is cut to the width of the
  // access, so 32, 16 and 8 bits give 0xFFFFFFFF, 0xFFFF and 0xFF.
  EXPECT_EQ(board_->MmioRead(Config(3, 0x00), 32), 0xFFFFFFFFu);
  EXPECT_EQ(board_->MmioRead(Config(0, 0x00, 30), 16), 0xFFFFu);
  EXPECT_EQ(board_->MmioRead(0x1000, 8), 0xFFu);
  // Another bus's device 31 function 4, and the real function at a misaligned offset.
  EXPECT_EQ(board_->MmioRead(Config(4, 0x20) + (1u << 20), 32), 0xFFFFFFFFu);
  // Function 4 is routed, but 0x21 is not a multiple of 4 and 0x01 below is not a multiple of 2,
  // so neither access is passed on.
  EXPECT_EQ(board_->MmioRead(Config(4, 0x21), 32), 0xFFFFFFFFu);
  EXPECT_EQ(board_->MmioRead(Config(4, 0x01), 16), 0xFFFFu);
  EXPECT_EQ(observer_.complaints.size(), 6u);
}

TEST_F(LinuxBoardFixture, NoPortIsReachedThatWasNotGranted) {
  // Nothing granted here: the window and the timer are refused like any other port.
  EXPECT_EQ(board_->PortRead8(0xB100), 0xFF);
  board_->PortWrite8(0xB102, 0x48);
  EXPECT_EQ(board_->PortRead32(0x608), 0xFFFFFFFFu);
  EXPECT_EQ(board_->PortRead8(0x80), 0xFF);
  // One complaint for each access, the write included, in the order they were made; the last one
  // carries the port number 0x80 as its value.
  ASSERT_EQ(observer_.complaints.size(), 4u);
  EXPECT_EQ(observer_.complaints[3].value, 0x80u);
  EXPECT_STREQ(observer_.complaints[3].what,
               "port outside the SMBus controller's window and the PM timer: refused, not reached");
}

// Stands in for the port grant: the window and timer of the fixture, remembering writes.
class FakePorts final : public kbolt::linuxhw::PortIo {
 public:
  // The reads give 0x00 and 0x123456, never all ones, so a value that came through these ports
  // cannot be mistaken for a refused read.
  uint8_t In8(uint16_t) const override { return 0x00; }
  void Out8(uint16_t port, uint8_t value) const override { writes.emplace_back(port, value); }
  uint32_t In32(uint16_t) const override { return 0x123456; }
  // The methods of the interface are const, so the log has to be mutable to be filled from Out8.
  mutable std::vector<std::pair<uint16_t, uint8_t>> writes;
};

// The fixture's function as found: I/O decode off, host enabled with SMIs routed.
class SavedConfigFixture : public LinuxSystemFixture {
 protected:
  // Leaves the board to the tests, because opening it and destroying it are the very steps under
  // test. The state directory lies under root_ and disappears with it.
  void SetUp() override {
    LinuxSystemFixture::SetUp();
    paths_.state_dir = (root_ / "state").string();
    // Both values differ from the 0x01 that the driver writes to each register, so a missing
    // restore shows in either byte.
    smbus_config_[0x04] = 0x00;
    smbus_config_[0x40] = 0x03;
    Write(SmbusConfig(), smbus_config_);
    ASSERT_EQ(FindSystem(paths_, view_), "");
  }
  fs::path Record() const { return fs::path(paths_.state_dir) / "0000:00:1f.3"; }
  // Reads the file again on each call, so it sees what the board has written by then. The offset
  // must lie within the file.
  uint8_t ConfigByte(size_t at) const { return Read(SmbusConfig())[at]; }
  // What the driver does first on every board: decode on, host on, SMIs off.
  static void ProgramAsTheDriverDoes(LinuxHardware &board) {
    board.MmioWrite(Config(4, 0x04), 8, 0x01);
    board.MmioWrite(Config(4, 0x40), 8, 0x01);
  }

  SystemView view_;
  Observer observer_;
};

TEST_F(SavedConfigFixture, PutsBackWhatTheDriverChangedAndKeepsARecordUntilThen) {
  {
    // The inner block ends the board's life before the checks below: its destructor is what puts
    // the registers back and removes the record.
    LinuxHardware board(view_);
    ASSERT_EQ(board.OpenConfigOnly(paths_), "");
    EXPECT_TRUE(board.notice().empty());
    // Recorded before the first write, for kbolt reset after a run nothing could catch.
    EXPECT_EQ(Read(Record()),
              (std::vector<uint8_t>{'c', 'o', 'm', 'm', 'a', 'n', 'd', '=', '0', 'x', '0', '0', ' ',
                                    'h', 'o', 's', 't', '-', 'c', 'o', 'n', 'f', 'i', 'g', 'u', 'r',
                                    'a', 't', 'i', 'o', 'n', '=', '0', 'x', '0', '3', '\n'}));
    ProgramAsTheDriverDoes(board);
    EXPECT_EQ(ConfigByte(0x04), 0x01);
    EXPECT_EQ(ConfigByte(0x40), 0x01);
    EXPECT_FALSE(board.MustEnd());
  }
  EXPECT_EQ(ConfigByte(0x04), 0x00);
  EXPECT_EQ(ConfigByte(0x40), 0x03);
  EXPECT_FALSE(fs::exists(Record()));
}

TEST_F(SavedConfigFixture, ARecordLeftByAKilledRunIsWhatIsPutBack) {
  // The killed run found 0x00/0x03 and left 0x01/0x01.
  WriteText(Record(), "command=0x00 host-configuration=0x03\n");
  // The configuration now looks as the driver leaves it. If the board trusted what it reads
  // instead of the record, it would save 0x01/0x01 as the original and the real values would be
  // lost.
  smbus_config_[0x04] = 0x01;
  smbus_config_[0x40] = 0x01;
  Write(SmbusConfig(), smbus_config_);
  {
    LinuxHardware board(view_);
    ASSERT_EQ(board.OpenConfigOnly(paths_), "");
    EXPECT_NE(board.notice().find("did not put back"), std::string::npos) << board.notice();
  }
  EXPECT_EQ(ConfigByte(0x04), 0x00);
  EXPECT_EQ(ConfigByte(0x40), 0x03);
  EXPECT_FALSE(fs::exists(Record()));
}

TEST_F(SavedConfigFixture, NothingIsWrittenFromAReadThatComesBackShort) {
  // What sysfs gives a process without CAP_SYS_ADMIN: the first 64 bytes.
  std::vector<uint8_t> header(smbus_config_.begin(), smbus_config_.begin() + 64);
  Write(SmbusConfig(), header);
  LinuxHardware refused(view_);
  EXPECT_NE(refused.OpenConfigOnly(paths_).find("short read"), std::string::npos);
  // A record made from a short read would later be put back as if it were the original, so a
  // refused open must leave none.
  EXPECT_FALSE(fs::exists(Record()));

  // Cut short after the board opened: the read is no value, and the board stops.
  Write(SmbusConfig(), smbus_config_);
  LinuxHardware board(view_);
  ASSERT_EQ(board.OpenConfigOnly(paths_), "");
  board.SetComplaintSink(&observer_);
  // 64 bytes end just before 0x40, so the register read next is the first byte missing.
  fs::resize_file(SmbusConfig(), 64);
  EXPECT_EQ(board.MmioRead(Config(4, 0x40), 8), 0xFFu);
  EXPECT_NE(board.failure().find("came back short"), std::string::npos) << board.failure();
  EXPECT_TRUE(board.MustEnd());
  board.MmioWrite(Config(4, 0x40), 8, 0xF9);
  // Once the board has failed, it refuses writes too. Had the byte at 0x40 been written, the file
  // would have grown to 65 bytes.
  EXPECT_EQ(Read(SmbusConfig()).size(), 64u);  // nothing written
  EXPECT_GE(observer_.complaints.size(), 2u);
}

TEST_F(SavedConfigFixture, AFailedWriteIsReported) {
  // The link cannot be created while the real file stands in its place. view_ was filled from that
  // file in SetUp, so only the board gets to see /dev/full.
  fs::remove(SmbusConfig());
  fs::create_symlink("/dev/full", SmbusConfig());  // reads zeros, every write fails
  LinuxHardware board(view_);
  ASSERT_EQ(board.OpenConfigOnly(paths_), "");
  board.MmioWrite(Config(4, 0x40), 8, 0x01);
  EXPECT_NE(board.failure().find("failed (No space left on device)"), std::string::npos)
      << board.failure();
  EXPECT_TRUE(board.MustEnd());
}

TEST_F(SavedConfigFixture, ADriverBoundWhileKboltWaitedStopsTheFirstWrite) {
  for (const bool force : {false, true}) {
    Write(SmbusConfig(), smbus_config_);
    // Removes the link made by the previous round, so that both rounds open the board with no
    // driver bound; in the first round there is nothing to remove.
    fs::remove(fs::path(paths_.pci) / "0000:00:1f.3" / "driver");
    LinuxHardware board(view_);
    board.AllowBoundDriver(force);
    ASSERT_EQ(board.OpenConfigOnly(paths_), "");
    // The driver appears only after the board has opened, so the check made at opening cannot
    // catch it and the first write has to look again.
    fs::create_directories(root_ / "drivers" / "pci-stub");
    fs::create_symlink(root_ / "drivers" / "pci-stub",
                       fs::path(paths_.pci) / "0000:00:1f.3" / "driver");
    ProgramAsTheDriverDoes(board);
    EXPECT_EQ(ConfigByte(0x40), force ? 0x01 : 0x03) << force;
    EXPECT_EQ(board.MustEnd(), !force);
    // Position 0 means that the message starts with this text. With force the text must not appear
    // at all.
    EXPECT_EQ(board.failure().find("the kernel driver pci-stub was bound"),
              force ? std::string::npos : 0u);
  }
}

TEST_F(SavedConfigFixture, ThePmTimerIsNeverWrittenNorAnyPortOutsideTheGrant) {
  // Declared before the board, so the ports are destroyed after it and are still there while the
  // board shuts down.
  FakePorts ports;
  LinuxHardware board(view_);
  ASSERT_EQ(board.OpenWithPorts(paths_, ports), "");
  board.SetComplaintSink(&observer_);
  board.PortWrite8(0xB102, 0x48);
  // The timer is 4 bytes wide, 0x608 to 0x60B, and this write and the next try both ends. 0xB120,
  // tried after them, lies 0x20 above the base and outside the window.
  board.PortWrite8(0x608, 0x00);
  board.PortWrite8(0x60B, 0x00);
  board.PortWrite8(0xB120, 0x00);
  EXPECT_EQ(board.PortRead32(0x608), 0x123456u);
  ASSERT_EQ(ports.writes.size(), 1u);
  EXPECT_EQ(ports.writes[0], (std::pair<uint16_t, uint8_t>{0xB102, 0x48}));
  ASSERT_EQ(observer_.complaints.size(), 3u);
  EXPECT_STREQ(observer_.complaints[0].what, "write to the PM timer: refused, not reached");
}

// What kbolt does with a held signal, in a child whose standard output is a pipe: the
// call's event written after the signal came still comes out, the configuration is back,
// and the child ends by the signal's default action.
struct ChildEnd {
  // The initial values match no expected ending: if the pipe cannot be made, the caller gets
  // signal 0 and exit code -1, and its checks fail.
  int signal = 0;
  int exit_code = -1;
  std::string out;
};

// Runs body in a forked child and collects its standard output and the way it ended. Test
// assertions in the child would not reach this process, so the bodies report through exit codes: 3
// when the board did not open, 4 when they got past the point where they should have ended.
template <typename F>
ChildEnd RunChild(F &&body) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    return {};
  }
  // Text still buffered at the fork would exist in both processes, and the child would send its
  // copy down the pipe.
  std::cout.flush();
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    dup2(pipe_fds[1], STDOUT_FILENO);
    body();
    std::cout.flush();
    // Leaves without running the exit handlers and destructors copied from the test program, which
    // belong to the parent.
    _exit(0);
  }
  // The read loop ends only when no write end is left open; with this one kept, the parent would
  // wait forever.
  close(pipe_fds[1]);
  ChildEnd end;
  char buffer[256];
  // The pipe is emptied before the child is waited for, since a child that fills the pipe blocks
  // until someone reads.
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
    end.out.append(buffer, static_cast<size_t>(n));
  }
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
  } else if (WIFEXITED(status)) {
    end.exit_code = WEXITSTATUS(status);
  }
  return end;
}

TEST_F(SavedConfigFixture, EachHeldSignalWaitsForTheCallsEventThenEndsWithTheBoardPutBack) {
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGUSR1, SIGALRM}) {
    Write(SmbusConfig(), smbus_config_);
    // SIGQUIT's default action dumps core: none here.
    const ChildEnd end = RunChild([&] {
      struct rlimit none {};
      setrlimit(RLIMIT_CORE, &none);
      LinuxHardware board(view_);
      if (!board.OpenConfigOnly(paths_).empty()) {
        _exit(3);
      }
      ProgramAsTheDriverDoes(board);  // the call, with the signal in the middle
      // The board holds the signal, so raise returns and the call's event can still be written.
      // Without the hold, the child would die here with no output and the registers changed.
      raise(signal);
      std::cout << "{\"event\":\"execute\",\"status\":\"EFI_SUCCESS\"}\n";  // its event
      if (board.MustEnd()) {
        // The held signal decides the ending, not the 1 passed here: the parent expects death by
        // that signal. The event may still be in a buffer, so it has to be flushed before the
        // process goes.
        board.End(1);
      }
      _exit(4);
    });
    EXPECT_EQ(end.signal, signal) << strsignal(signal) << " exit " << end.exit_code;
    EXPECT_EQ(end.out, "{\"event\":\"execute\",\"status\":\"EFI_SUCCESS\"}\n") << signal;
    EXPECT_EQ(ConfigByte(0x04), 0x00) << signal;
    EXPECT_EQ(ConfigByte(0x40), 0x03) << signal;
    EXPECT_FALSE(fs::exists(Record())) << signal;
  }
}

TEST_F(SavedConfigFixture, ASignalBetweenCallsWhereOneIsLetThroughPutsTheBoardBack) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    Write(SmbusConfig(), smbus_config_);
    const ChildEnd end = RunChild([&] {
      LinuxHardware board(view_);
      if (!board.OpenConfigOnly(paths_).empty()) {
        _exit(3);
      }
      ProgramAsTheDriverDoes(board);
      std::cout << "before the wait\n";
      // While this object lives, a held signal is acted on at once, as suits a wait between calls.
      // The raise below must therefore not return, and reaching _exit(4) is the failure.
      const kbolt::linuxhw::SignalHold::LetThrough waiting;
      raise(signal);
      _exit(4);
    });
    EXPECT_EQ(end.signal, signal) << signal << " exit " << end.exit_code;
    EXPECT_EQ(end.out, "before the wait\n");
    EXPECT_EQ(ConfigByte(0x04), 0x00) << signal;
    EXPECT_EQ(ConfigByte(0x40), 0x03) << signal;
    EXPECT_FALSE(fs::exists(Record())) << signal;
  }
}

TEST_F(SavedConfigFixture, AFailureEndsTheRunWithStatusOneAndTheBoardPutBack) {
  const ChildEnd end = RunChild([&] {
    LinuxHardware board(view_);
    if (!board.OpenConfigOnly(paths_).empty()) {
      _exit(3);
    }
    ProgramAsTheDriverDoes(board);
    // 0x41 bytes keep the registers at 0x04 and 0x40 but cut off the byte after them, so the
    // 16-bit read below comes up one byte short while both registers can still be put back.
    fs::resize_file(SmbusConfig(), 0x41);
    board.MmioRead(Config(4, 0x40), 16);  // 0x41 is past the end: short
    std::cout << "the call's event\n";
    if (board.MustEnd()) {
      // The 7 must not come out: after a failure the status is 1, whatever the caller passes.
      board.End(7);
    }
    _exit(4);
  });
  EXPECT_EQ(end.exit_code, 1);
  EXPECT_EQ(end.out, "the call's event\n");
  EXPECT_EQ(ConfigByte(0x04), 0x00);
  EXPECT_EQ(ConfigByte(0x40), 0x03);
}

// A controller as a killed run may leave it: a transfer running (BUSY until KILL ends
// it), the semaphore claimed. Reading IN_USE sets it, as the hardware's semaphore does.
class WedgedPorts final : public kbolt::linuxhw::PortIo {
 public:
  uint8_t In8(uint16_t port) const override {
    if (port == 0xB100) {
      // The value is taken before the semaphore bit 0x40 is set, so the first reader sees it clear
      // and owns the claim, and later readers see it set.
      const uint8_t value = status;
      status |= 0x40;
      return value;
    }
    return port == 0xB102 ? control : 0x00;
  }
  void Out8(uint16_t port, uint8_t value) const override {
    writes.emplace_back(port, value);
    if (port == 0xB102) {
      control = value;
      // KILL acts only on a running transfer. It drops BUSY and sets FAILED, so 0x41 becomes 0x40
      // | 0x10 = 0x50, the status the reset reports clearing.
      if ((value & 0x02) != 0 && (status & 0x01) != 0) {
        status = static_cast<uint8_t>((status & ~0x01) | 0x10);  // killed: FAILED
      }
    } else if (port == 0xB100) {
      // Status bits clear where a one is written: writing 0x50 to 0x50 leaves 0x00, which also
      // gives the semaphore back.
      status = static_cast<uint8_t>(status & ~value);
    }
  }
  uint32_t In32(uint16_t) const override { return 0; }
  // IN_USE (0x40) and BUSY (0x01) together: claimed, with a transfer still running.
  mutable uint8_t status = 0x41;
  mutable uint8_t control = 0x48;
  mutable std::vector<std::pair<uint16_t, uint8_t>> writes;
};

TEST_F(SavedConfigFixture, ResetKillsReleasesClearsAndPutsBackTheRecord) {
  WriteText(Record(), "command=0x00 host-configuration=0x03\n");
  smbus_config_[0x04] = 0x01;
  smbus_config_[0x40] = 0x01;
  Write(SmbusConfig(), smbus_config_);
  WedgedPorts ports;
  kbolt::linuxhw::ControllerReset reset(view_);
  ASSERT_EQ(reset.OpenWithPorts(paths_, ports), "");
  // Reads the state without changing the transfer or the registers. Reset below acts on this
  // snapshot, whose before part comes from the record and not from the configuration.
  const auto state = reset.Read();
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->status, 0x41);
  ASSERT_TRUE(state->before.has_value());
  EXPECT_EQ(state->before->host_config, 0x03);
  std::string problem;
  const std::vector<std::string> done = reset.Reset(*state, problem);
  EXPECT_EQ(problem, "");
  // One step for the kill, one for the status and one for the record; the wording of the third is
  // left unchecked. The count has to be fatal because the lines below index the list.
  ASSERT_EQ(done.size(), 3u);
  EXPECT_EQ(done[0], "killed the running transfer");
  EXPECT_EQ(done[1], "cleared host status 0x50 (the semaphore released)");
  EXPECT_EQ(ports.status, 0x00);
  EXPECT_EQ(ports.control & 0x02, 0);  // KILL cleared again, or every transfer is refused
  EXPECT_EQ(ConfigByte(0x04), 0x00);
  EXPECT_EQ(ConfigByte(0x40), 0x03);
  EXPECT_FALSE(fs::exists(Record()));

  // Read on an idle controller gives back the claim its own read made.
  ports.writes.clear();
  ports.status = 0x00;
  ASSERT_TRUE(reset.Read().has_value());
  EXPECT_EQ(ports.status, 0x00);
  const auto idle = reset.Read();
  EXPECT_EQ(reset.Reset(*idle, problem),
            std::vector<std::string>{
                "nothing to do: no transfer running, no status set, no record left"});
  // The idle reset must not leave the semaphore claimed either, although each look at the status
  // claims it.
  EXPECT_EQ(ports.status, 0x00);
}

}  // namespace
