// The waveform writer on real bus wires: what only it decides (ordering across instances,
// streaming, the clock held through a stall). What the bits say is judged by sigrok in
// tests/System/Waveform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "HostPlatform/Hardware/BusWire.h"
#include "HostPlatform/Hardware/EepromDevice.h"
#include "HostPlatform/Hardware/I2cBus.h"
#include "HostPlatform/Hardware/VcdWriter.h"
#include "HostPlatform/Hardware/VirtualClock.h"

namespace kbolt::hw::testing {
namespace {

constexpr uint8_t kEeprom = 0x50;
constexpr uint64_t kBitPs = BusWire::kDefaultBitPs;

struct Change {
  uint64_t time_ns;
  std::string code;  // "!" is smbus0.scl, "\"" smbus0.sda, "#" smbus1.scl, "$" smbus1.sda
  bool level;
};

// The value changes after $enddefinitions, and whether the timestamps ever went back.
struct Dump {
  std::vector<Change> changes;
  bool time_went_back = false;
  // The level of `code` just after `time_ns`.
  bool LevelAt(const std::string &code, uint64_t time_ns) const {
    bool level = true;
    for (const Change &c : changes) {
      if (c.time_ns > time_ns) {
        break;
      }
      if (c.code == code) {
        level = c.level;
      }
    }
    return level;
  }
  std::vector<uint64_t> Times(const std::string &code, bool level) const {
    std::vector<uint64_t> times;
    for (const Change &c : changes) {
      if (c.code == code && c.level == level && c.time_ns > 0) {
        times.push_back(c.time_ns);
      }
    }
    return times;
  }
};

Dump Parse(const std::string &text) {
  Dump dump;
  std::istringstream in(text.substr(text.find("$enddefinitions")));
  std::string line;
  std::getline(in, line);
  uint64_t time = 0;
  bool any = false;
  while (std::getline(in, line)) {
    if (line.starts_with("#")) {
      const uint64_t next = std::stoull(line.substr(1));
      dump.time_went_back |= any && next <= time;
      time = next;
      any = true;
    } else if (!line.empty()) {
      dump.changes.push_back(Change{time, line.substr(1), line[0] == '1'});
    }
  }
  return dump;
}

// One SMBus segment with an EEPROM and the controller's side of the wire.
struct Segment {
  explicit Segment(int instance) : wire(bus, instance) {
    const uint8_t rom[] = {0x11, 0x22, 0x33};
    EXPECT_EQ(bus.Attach(kEeprom, std::make_unique<EepromDevice>(256, rom)), AttachResult::kOk);
  }
  // A byte read at the current cursor: S addr cmd Sr addr data P, 50 bit-times.
  void ReadByte(uint64_t now_ps) {
    wire.Begin(now_ps);
    wire.Start(kEeprom << 1, false);
    wire.Write(0);
    wire.Start(kEeprom << 1 | 1, true);
    wire.Read(false);
    wire.Stop();
  }
  I2cBus bus;
  BusWire wire;
};

constexpr uint64_t kByteReadPs = (1 + 9 + 9 + 2 + 9 + 9 + 1) * kBitPs;

TEST(VcdWriterTest, OverlappingTransfersOfTwoInstancesComeOutInTimeOrder) {
  VirtualClock clock;
  std::ostringstream out;
  VcdWriter writer(out, clock, 2);
  Segment first(0), second(1);
  first.wire.set_trace(&writer);
  second.wire.set_trace(&writer);

  // The first transfer's phases all arrive at its start, timed up to 500 us ahead; the
  // second starts 100 us later, while the first is still on its wire.
  first.ReadByte(clock.now_ps());
  clock.Advance(100 * kPicosPerMicro);
  second.ReadByte(clock.now_ps());
  clock.Advance(kByteReadPs);
  writer.Finish();

  const Dump dump = Parse(out.str());
  EXPECT_FALSE(dump.time_went_back);
  // Each instance's own wires: its start 5 us into its transfer, 9 + 9 + 10 + 9 clock
  // pulses and the stop's, and the stop's SDA release at the end.
  const struct {
    const char *scl;
    const char *sda;
    uint64_t begin_ns;
  } instances[] = {{"!", "\"", 0}, {"#", "$", 100'000}};
  for (const auto &i : instances) {
    const std::vector<uint64_t> sda_falls = dump.Times(i.sda, false);
    ASSERT_FALSE(sda_falls.empty()) << i.scl;
    EXPECT_EQ(sda_falls.front(), i.begin_ns + 5'000) << i.scl;
    EXPECT_EQ(dump.Times(i.scl, true).size(), 9U + 9 + 10 + 9 + 1) << i.scl;
    EXPECT_EQ(dump.Times(i.sda, true).back(), i.begin_ns + kByteReadPs / kPicosPerNano) << i.scl;
  }
}

TEST(VcdWriterTest, EachTransferIsWrittenOnceTheClockHasPassedIt) {
  VirtualClock clock;
  std::ostringstream out;
  VcdWriter writer(out, clock, 1);
  Segment segment(0);
  segment.wire.set_trace(&writer);

  std::vector<std::size_t> sizes;
  for (int transfer = 0; transfer < 200; ++transfer) {
    segment.ReadByte(clock.now_ps());
    clock.Advance(kByteReadPs + 20 * kPicosPerMicro);
    sizes.push_back(out.str().size());
  }
  const std::size_t before_finish = out.str().size();
  writer.Finish();

  // Every transfer reaches the stream once the next one starts, so no more than the one in
  // flight waits; and each costs about the same (timestamps gain digits as time grows).
  std::size_t smallest = SIZE_MAX, largest = 0;
  for (std::size_t i = 1; i < sizes.size(); ++i) {
    ASSERT_GT(sizes[i], sizes[i - 1]) << i;
    smallest = std::min(smallest, sizes[i] - sizes[i - 1]);
    largest = std::max(largest, sizes[i] - sizes[i - 1]);
  }
  EXPECT_LE(largest, smallest * 5 / 4);
  EXPECT_LE(out.str().size() - before_finish, largest + 32);
}

TEST(VcdWriterTest, AStalledTransferHoldsTheClockLowUntilTheStopAfterTheKill) {
  VirtualClock clock;
  std::ostringstream out;
  VcdWriter writer(out, clock, 1);
  Segment segment(0);
  segment.wire.set_trace(&writer);

  segment.wire.Begin(0);
  segment.wire.Start(kEeprom << 1 | 1, false);
  segment.wire.Read(true);  // more wanted, but the next byte never comes
  const uint64_t stalled_ns = segment.wire.cursor_ps() / kPicosPerNano;
  clock.Advance(1'000 * kPicosPerMicro);
  const uint64_t kill_ns = clock.now_ps() / kPicosPerNano;
  segment.wire.Abandon(clock.now_ps());
  writer.Finish();

  const Dump dump = Parse(out.str());
  for (uint64_t t = stalled_ns; t < kill_ns; t += 50'000) {
    EXPECT_FALSE(dump.LevelAt("!", t)) << t;
  }
  // The stop: SCL rises half a bit-time after the kill, SDA a whole one, and both stay.
  EXPECT_EQ(dump.Times("!", true).back(), kill_ns + 5'000);
  EXPECT_EQ(dump.Times("\"", true).back(), kill_ns + 10'000);
  EXPECT_TRUE(dump.LevelAt("!", kill_ns + 20'000));
  EXPECT_TRUE(dump.LevelAt("\"", kill_ns + 20'000));
}

}  // namespace
}  // namespace kbolt::hw::testing
