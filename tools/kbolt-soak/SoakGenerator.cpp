#include "tools/kbolt-soak/SoakGenerator.h"

#include <cstdio>
#include <vector>

#include "tools/kbolt-soak/SplitMix64.h"

namespace kbolt::soak {
namespace {

constexpr uint32_t kOperations = 12;  // EfiSmbusQuickRead (0) to EfiSmbusBWBRProcessCall (11)
constexpr uint64_t kFirstMemory = 0x50;
constexpr uint64_t kMemories = 8;
constexpr uint32_t kBlockMax = 32;
constexpr uint32_t kMultiByteReadMax = 256;
// A scenario line cannot pass a null Buffer with a Length above this (kbolt's parser takes
// the buffer's size from the length and refuses size= beside buffer=null).
constexpr uint64_t kScenarioMaxBuffer = 65536;

const char *const kOperationNames[kOperations] = {
    "EfiSmbusQuickRead", "EfiSmbusQuickWrite", "EfiSmbusReceiveByte", "EfiSmbusSendByte",
    "EfiSmbusReadByte",  "EfiSmbusWriteByte",  "EfiSmbusReadWord",    "EfiSmbusWriteWord",
    "EfiSmbusReadBlock", "EfiSmbusWriteBlock", "EfiSmbusProcessCall", "EfiSmbusBWBRProcessCall"};

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// The smallest and largest *Length the operation accepts (0 and 0 for operations that
// take none).
struct LengthRule {
  uint64_t least;
  uint64_t most;
};

LengthRule RuleOf(uint32_t op) {
  switch (op) {
    case 2:  // receive byte
    case 3:  // send byte
    case 5:  // write byte: any length of 1 or more
      return {1, op == 5 ? ~0ULL : 1};
    case 4:  // byte read, or the multi-byte read from 2
      return {1, kMultiByteReadMax};
    case 6:   // word read
    case 7:   // word write
    case 10:  // process call
      return {2, 2};
    case 8:   // block read
    case 9:   // block write
    case 11:  // block write-block read process call
      return {1, kBlockMax};
    default:
      return {0, 0};
  }
}

uint64_t ValidLength(SplitMix64 &rng, uint32_t op, LengthRule rule) {
  if (op == 4) {
    // Mostly the byte read; the multi-byte read short, sometimes up to its limit.
    if (rng.Percent(50)) {
      return 1;
    }
    return rng.Percent(80) ? rng.Between(2, 8) : rng.Between(9, kMultiByteReadMax);
  }
  if (op == 5 && rng.Percent(20)) {
    return rng.Between(2, 600);  // the byte write takes any length and stores 1
  }
  if (rule.most >= kBlockMax && rule.most != ~0ULL) {
    return rng.Between(rule.least, rule.most);
  }
  return rule.least;
}

uint64_t TooLarge(SplitMix64 &rng, LengthRule rule) {
  switch (rng.Below(4)) {
    case 0:
      return rule.most == ~0ULL ? ~0ULL : rule.most + 1;
    case 1:
      return rng.Between(257, 5000);
    case 2:
      return ~0ULL;
    default:
      return rng.Next() | (1ULL << 63);
  }
}

// The device address word: mostly the memories, sometimes an address nobody answers, and
// the upper bits, which the driver ignores, set in some.
uint64_t DrawAddress(SplitMix64 &rng) {
  uint64_t address = rng.Percent(75) ? kFirstMemory + rng.Below(kMemories) : rng.Below(0x80);
  if (rng.Percent(8)) {
    address |= rng.Percent(50) ? 0x80 : (rng.Next() & ~0x7FULL);
  }
  return address;
}

uint64_t DrawCommand(SplitMix64 &rng) {
  if (rng.Percent(10)) {
    return rng.Next();  // upper bits too: only the low byte counts
  }
  return rng.Percent(30) ? rng.Below(16) : rng.Byte();
}

uint64_t DrawPec(SplitMix64 &rng) {
  const uint64_t draw = rng.Below(100);
  return draw < 70 ? 0 : draw < 85 ? 1 : draw < 95 ? 2 : rng.Byte();
}

const char *DrawThis(SplitMix64 &rng) {
  const uint64_t draw = rng.Below(100);
  return draw < 92 ? "" : draw < 96 ? " this=null" : " this=other";
}

uint32_t DrawOperation(SplitMix64 &rng) {
  if (rng.Percent(4)) {
    switch (rng.Below(4)) {
      case 0:
        return kOperations;
      case 1:
        return static_cast<uint32_t>(rng.Between(kOperations + 1, 255));
      case 2:
        return 0xFFFFFFFFU;  // -1 as a signed enumeration
      default:
        return static_cast<uint32_t>(rng.Next() >> 32) | 0x100U;
    }
  }
  return static_cast<uint32_t>(rng.Below(kOperations));
}

// Bytes of the caller's data that the operation sends.
uint64_t SentBytes(uint32_t op, uint64_t length) {
  switch (op) {
    case 3:
    case 5:
      return 1;
    case 7:
    case 10:
      return 2;
    case 9:
    case 11:
      return length < kBlockMax ? length : kBlockMax;
    default:
      return 0;
  }
}

struct Drawn {
  std::string line;
  LeftOut left_out = LeftOut::kNone;
};

Drawn DrawExecute(SplitMix64 &rng) {
  const uint32_t op = DrawOperation(rng);
  const LengthRule rule = RuleOf(op);
  const uint64_t address = DrawAddress(rng);
  const uint64_t command = DrawCommand(rng);
  uint64_t pec = DrawPec(rng);
  const bool quick = op <= 1;
  if (quick && pec == 1 && rng.Percent(50)) {
    pec = 0;  // a refused quick call is cheap; keep most of them transfers
  }
  std::string line = "execute ";
  line += op < kOperations ? kOperationNames[op] : std::to_string(op);
  line += " " + Hex(address) + " " + Hex(command);
  if (pec != 0) {
    line += " pec=" + std::to_string(pec);
  }

  // Quick calls mostly pass no pointers, as the protocol allows.
  if (quick && rng.Percent(75)) {
    return {line + DrawThis(rng)};
  }
  uint64_t length = 0;
  bool has_length = true;
  const uint64_t draw = rng.Below(100);
  if (draw < 5) {
    has_length = false;
  } else if (draw < 12) {
    length = 0;
  } else if (draw < 17 && rule.least > 1) {
    length = rule.least - 1;  // too small
  } else if (draw < 25) {
    length = TooLarge(rng, rule);
  } else {
    length = rule.most == 0 ? rng.Below(40) : ValidLength(rng, op, rule);
  }
  line += has_length ? " length=" + std::to_string(length) : " length=null";

  const bool has_buffer = !rng.Percent(5);
  if (!has_buffer) {
    line += " buffer=null";
    return {line + DrawThis(rng), has_length && length > kScenarioMaxBuffer
                                      ? LeftOut::kNullBufferLength
                                      : LeftOut::kNone};
  }
  // Room for everything the driver may write: 32 bytes cover every block reply, and the
  // multi-byte read writes *Length bytes up to 256.
  uint64_t size = kBlockMax;
  if (has_length && length > size && length <= kMultiByteReadMax) {
    size = length;
  }
  if (rng.Percent(10)) {
    size += rng.Below(64);
  }
  LeftOut left_out = LeftOut::kNone;
  if (rng.Percent(1)) {
    size = rng.Between(kPlanMaxBuffer - 16, kPlanMaxBuffer + 512);
    left_out = size <= kPlanMaxBuffer ? LeftOut::kNone : LeftOut::kPlanBuffer;
  }
  line += " size=" + std::to_string(size);

  uint64_t data_bytes = SentBytes(op, length);
  if (data_bytes == 0 && rng.Percent(30)) {
    data_bytes = rng.Between(1, 8);  // a read into a buffer that holds something
  }
  if (data_bytes > size) {
    data_bytes = size;
  }
  if (data_bytes != 0) {
    line += " data=hex:";
    for (uint64_t i = 0; i < data_bytes; ++i) {
      char pair[4];
      std::snprintf(pair, sizeof pair, "%02x", rng.Byte());
      line += pair;
    }
  }
  return {line + DrawThis(rng), left_out};
}

Drawn DrawCall(SplitMix64 &rng) {
  if (rng.Percent(3)) {
    static const char *const kMembers[] = {"arp-device", "get-arp-map", "notify"};
    // Two draws in two statements: the operands of one + may be evaluated in either order.
    const char *member = kMembers[rng.Below(3)];
    return {member + std::string(DrawThis(rng))};
  }
  return DrawExecute(rng);
}

// The controller state every platform's first drawn call starts from. Real SMM's SMI test
// client runs its own check (a quick write, then a byte read at 0x50) before any plan line,
// and leaves SMB_CONTROL and SMB_ADDRESS as that read set them; every platform runs the
// same two calls first, so that all of them start from that state, whatever their rig did.
constexpr const char *kStartStateText =
    "# The start state: the SMI test client's own check, run first on every platform.\n"
    "execute EfiSmbusQuickWrite 0x50 0x0\n"
    "execute EfiSmbusReadByte 0x50 0x0 length=1 size=1\n"
    "# The drawn calls.\n";

}  // namespace

std::string LeftOutText(LeftOut reason, uint64_t count) {
  std::string text = std::to_string(count) + " drawn calls ";
  switch (reason) {
    case LeftOut::kPlanBuffer:
      return text + "with a buffer larger than the QEMU plan's " + std::to_string(kPlanMaxBuffer) +
             " bytes";
    case LeftOut::kNullBufferLength:
      return text + "with a null Buffer and a Length above " + std::to_string(kScenarioMaxBuffer) +
             ", which a scenario line cannot state";
    case LeftOut::kNone:
      break;
  }
  return text;
}

SoakScenario GenerateSoakScenario(uint64_t seed, uint64_t calls) {
  SplitMix64 rng(seed);
  std::vector<std::string> lines;
  lines.reserve(calls);
  SoakScenario out;
  // Every drawn call costs one step, so the loop ends even if all were left out.
  while (out.calls < calls) {
    Drawn drawn = DrawCall(rng);
    if (drawn.left_out != LeftOut::kNone) {
      ++out.left_out[static_cast<std::size_t>(drawn.left_out)];
      continue;
    }
    lines.push_back(std::move(drawn.line));
    ++out.calls;
  }

  std::string &text = out.text;
  text = "# kbolt-soak generate --seed " + std::to_string(seed) + " --calls " +
         std::to_string(calls) + "\n";
  text +=
      "# Random calls on q35's board: every operation (and values above 11), addresses\n"
      "# with and without a device, lengths valid, zero, too small, too large and null,\n"
      "# PEC 0, 1, 2 and others, null buffers, this=null|other, the other three members.\n";
  for (std::size_t reason = 1; reason < kLeftOutReasons; ++reason) {
    text += "# left out: " + LeftOutText(static_cast<LeftOut>(reason), out.left_out[reason]) + "\n";
  }
  for (uint64_t i = 0; i < kMemories; ++i) {
    text += "device eeprom " + Hex(kFirstMemory + i) + " fill=0\n";
  }
  text += "boot\n";
  text += kStartStateText;
  for (const std::string &line : lines) {
    text += line;
    text += '\n';
  }
  return out;
}

}  // namespace kbolt::soak
