// The Linux backend on a fixture of the system's views: a sysfs PCI directory, an FADT and a
// lockdown file in a scratch directory. What it finds, what it refuses, and that it routes
// the driver's configuration accesses to the right function and no port is reached that
// was not granted (the fixture grants none: an inb there would kill the test).
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HostPlatform/Hardware/Trace.h"
#include "HostPlatform/Linux/LinuxHardware.h"
#include "HostPlatform/Linux/LinuxSystem.h"
#include "KestrelBoltSettings.h"

namespace {

namespace fs = std::filesystem;
using kbolt::linuxhw::FindSystem;
using kbolt::linuxhw::LinuxHardware;
using kbolt::linuxhw::PmTimerSource;
using kbolt::linuxhw::SystemPaths;
using kbolt::linuxhw::SystemView;

void Put(std::vector<uint8_t> &bytes, size_t at, uint32_t value, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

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

std::vector<uint8_t> Read(const fs::path &path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// An FADT of ACPI 2.0+ length with PM_TMR_BLK (and, when given, X_PM_TMR_BLK in System I/O).
std::vector<uint8_t> Fadt(uint32_t pm_timer_block, uint8_t length = 4, uint32_t extended = 0,
                          uint8_t extended_space = 1) {
  std::vector<uint8_t> table(276, 0);
  table[0] = 'F', table[1] = 'A', table[2] = 'C', table[3] = 'P';
  Put(table, 4, static_cast<uint32_t>(table.size()), 4);
  Put(table, 76, pm_timer_block, 4);
  table[91] = length;
  table[208] = extended_space;
  Put(table, 212, extended, 4);
  return table;
}

class LinuxSystemFixture : public ::testing::Test {
 public:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("kbolt-linux-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    paths_.pci = (root_ / "devices").string();
    paths_.fadt = (root_ / "FACP").string();
    paths_.lockdown = (root_ / "lockdown").string();
    paths_.check_privileges = false;
    AddFunction("0000:00:00.0", 0x060000, {});
    smbus_config_.assign(256, 0);
    Put(smbus_config_, 0x00, 0x29308086, 4);
    Put(smbus_config_, 0x20, 0x0000B101, 4);  // I/O base 0xB100
    AddFunction("0000:00:1f.3", 0x0C0500, smbus_config_);
    std::vector<uint8_t> lpc(256, 0);
    Put(lpc, 0x40, 0x0601, 2);  // PM base 0x600
    lpc[0x44] = 0x80;
    AddFunction("0000:00:1f.0", 0x060100, lpc);
    Write(paths_.fadt, Fadt(0x608));
    WriteText(paths_.lockdown, "[none] integrity confidentiality\n");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path SmbusConfig() const { return fs::path(paths_.pci) / "0000:00:1f.3" / "config"; }

  fs::path root_;
  SystemPaths paths_;
  std::vector<uint8_t> smbus_config_;

 protected:
  void AddFunction(const std::string &name, uint32_t class_code,
                   const std::vector<uint8_t> &config) {
    char text[16];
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
  EXPECT_FALSE(view.driver.has_value());
}

TEST_F(LinuxSystemFixture, NamesTheBoundDriver) {
  fs::create_directories(root_ / "drivers" / "i2c_i801");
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
  const Case cases[] = {
      {"extended block in System I/O wins", Fadt(0x608, 4, 0x1808), 0x80, 0x1808,
       PmTimerSource::kFadt},
      {"extended block in memory space is skipped", Fadt(0x608, 4, 0xFED00000, 0), 0x80, 0x608,
       PmTimerSource::kFadt},
      {"a block that is not 4 bytes is no timer", Fadt(0x608, 0), 0x80, 0x608,
       PmTimerSource::kChipset},
      {"no FADT: the chipset's PM base", {}, 0x80, 0x608, PmTimerSource::kChipset},
  };
  for (const Case &c : cases) {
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
  const Case cases[] = {
      {"no sysfs", [](LinuxSystemFixture &f) { fs::remove_all(f.paths_.pci); },
       "no sysfs: " + paths_.pci + " cannot be listed (mount sysfs on /sys)"},
      {"no controller",
       [](LinuxSystemFixture &f) { fs::remove_all(fs::path(f.paths_.pci) / "0000:00:1f.3"); },
       "no SMBus host controller (PCI class 0x0C05) on this machine"},
      {"lockdown",
       [](LinuxSystemFixture &f) {
         WriteText(f.paths_.lockdown, "none [integrity] confidentiality\n");
       },
       "the kernel is locked down (integrity), so it refuses user-space port access: boot "
       "without lockdown (Secure Boot off, or lockdown=none) to use --hardware linux"},
      {"no I/O window",
       [](LinuxSystemFixture &f) {
         Put(f.smbus_config_, 0x20, 0x00000001, 4);
         Write(f.SmbusConfig(), f.smbus_config_);
       },
       "the SMBus controller at 0000:00:1f.3 has no I/O window (register 0x20 reads 0x00000001): "
       "the firmware left it unprogrammed, so there is nothing safe to reach"},
      {"another vendor's controller",
       [](LinuxSystemFixture &f) {
         Put(f.smbus_config_, 0x00, 0x790B1022, 4);
         Write(f.SmbusConfig(), f.smbus_config_);
       },
       "the SMBus controller at 0000:00:1f.3 is not Intel's (vendor 0x1022): the driver's "
       "registers are those of Intel's ICH-style controller, and they mean something else "
       "there"},
      {"no timer",
       [](LinuxSystemFixture &f) {
         fs::remove(f.paths_.fadt);
         std::vector<uint8_t> lpc(256, 0);
         Write(fs::path(f.paths_.pci) / "0000:00:1f.0" / "config", lpc);
       },
       "no ACPI PM timer: neither the FADT (" + paths_.fadt +
           ") nor the chipset's PM base register gives its port, and the driver needs it to "
           "measure the TSC rate it waits by"},
  };
  for (const Case &c : cases) {
    TearDown();
    SetUp();
    c.change(*this);
    SystemView view;
    EXPECT_EQ(FindSystem(paths_, view), c.message) << c.name;
  }
}

// Records what the board reports and traces.
class Observer final : public kbolt::hw::TraceSink, public kbolt::hw::ComplaintSink {
 public:
  void OnComplaint(const kbolt::hw::ModelComplaint &c) override { complaints.push_back(c); }
  void OnConfig(const kbolt::hw::ConfigAccess &a) override { configs.push_back(a); }
  std::vector<kbolt::hw::ModelComplaint> complaints;
  std::vector<kbolt::hw::ConfigAccess> configs;
};

constexpr UINTN Config(UINT32 function, UINT32 reg, UINT32 device = 31) {
  return PCI_EXPRESS_BASE + (device << 15) + (function << 12) + reg;
}

class LinuxBoardFixture : public LinuxSystemFixture {
 protected:
  void SetUp() override {
    LinuxSystemFixture::SetUp();
    ASSERT_EQ(FindSystem(paths_, view_), "");
    board_ = std::make_unique<LinuxHardware>(view_);
    ASSERT_EQ(board_->OpenConfigOnly(paths_), "");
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
  EXPECT_EQ(board_->ConfigAddress(1, (31u << 15) | (4u << 12)), 0u);
  EXPECT_EQ(board_->MmioRead(Config(4, 0x20), 32), 0x0000B101u);
  EXPECT_EQ(board_->MmioRead(Config(4, 0x00), 16), 0x8086u);
  // The PM view: decode on, the base the timer port lies 8 above.
  EXPECT_EQ(board_->MmioRead(Config(0, 0x44), 8), 0x80u);
  EXPECT_EQ(board_->MmioRead(Config(2, 0x40), 16), 0x0601u);
  EXPECT_EQ(board_->MmioRead(Config(0, 0x40), 16), 0x0601u);
  EXPECT_TRUE(observer_.complaints.empty());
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
  for (const Refused r :
       {Refused{Config(4, 0x20), 32}, Refused{Config(4, 0x04), 16}, Refused{Config(0, 0x40), 16},
        Refused{Config(0, 0x44), 8}, Refused{Config(3, 0x00), 8}, Refused{0x1000, 8}}) {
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
  EXPECT_EQ(board_->MmioRead(Config(3, 0x00), 32), 0xFFFFFFFFu);
  EXPECT_EQ(board_->MmioRead(Config(0, 0x00, 30), 16), 0xFFFFu);
  EXPECT_EQ(board_->MmioRead(0x1000, 8), 0xFFu);
  EXPECT_EQ(observer_.complaints.size(), 3u);
}

TEST_F(LinuxBoardFixture, NoPortIsReachedThatWasNotGranted) {
  // Nothing granted here: the window and the timer are refused like any other port.
  EXPECT_EQ(board_->PortRead8(0xB100), 0xFF);
  board_->PortWrite8(0xB102, 0x48);
  EXPECT_EQ(board_->PortRead32(0x608), 0xFFFFFFFFu);
  EXPECT_EQ(board_->PortRead8(0x80), 0xFF);
  ASSERT_EQ(observer_.complaints.size(), 4u);
  EXPECT_EQ(observer_.complaints[3].value, 0x80u);
  EXPECT_STREQ(observer_.complaints[3].what,
               "port outside the SMBus controller's window and the PM timer: refused, not reached");
}

volatile std::sig_atomic_t gInterrupts = 0;

TEST_F(LinuxBoardFixture, HoldsSigintAndSigtermDuringACall) {
  gInterrupts = 0;
  struct sigaction action {};
  struct sigaction previous_int {
  }, previous_term{};
  action.sa_handler = [](int) { gInterrupts = gInterrupts + 1; };
  sigaction(SIGINT, &action, &previous_int);
  sigaction(SIGTERM, &action, &previous_term);
  board_->BeginCall();
  raise(SIGINT);
  raise(SIGTERM);
  EXPECT_EQ(gInterrupts, 0);
  board_->EndCall();
  EXPECT_EQ(gInterrupts, 2);
  sigaction(SIGINT, &previous_int, nullptr);
  sigaction(SIGTERM, &previous_term, nullptr);
}

}  // namespace
