/*
 * Expands a printf-like format into a string, taking arguments one 8-byte slot at a time.
 * FormatDebugMessage parses each directive into flags, width and size, fetches the slot, has a
 * helper turn it into text, and lets Pad bring that text to the width. Slots are consumed strictly
 * in format order, so a directive that took too many or too few would shift every argument after
 * it.
 */
#include "HostPlatform/Firmware/MessageFormat.h"

#include <cstring>

#include "HostPlatform/Firmware/Names.h"

namespace kbolt::fw {

namespace {

// Strings are read through the driver's pointers: a bound keeps a missing terminator from
// taking the listener through the whole address space.
constexpr std::size_t kMaxStringLength = 4096;
constexpr std::size_t kMaxFormatLength = 4096;

std::string Ascii(std::uint64_t address) {
  if (address == 0) {
    return "<null string>";
  }
  const char *text = reinterpret_cast<const char *>(address);
  return std::string(text, strnlen(text, kMaxStringLength));
}

// The bound counts 16-bit units. A unit of 0x80 or above becomes one '?', so a surrogate pair
// shows as two.
std::string Utf16(std::uint64_t address) {
  if (address == 0) {
    return "<null string>";
  }
  const char16_t *text = reinterpret_cast<const char16_t *>(address);
  std::string result;
  for (std::size_t index = 0; index < kMaxStringLength && text[index] != 0; index++) {
    result.push_back(text[index] < 0x80 ? static_cast<char>(text[index]) : '?');
  }
  return result;
}

// Builds the text from the lowest digit up. The do loop makes 0 give "0" rather than nothing. For
// 1234 with commas, 4, 3 and 2 are placed, then count is 3, so a comma goes in before the 1:
// "1,234". The base must be from 2 to 16, the extent of the digit table.
std::string Digits(std::uint64_t value, unsigned base, bool upper, bool commas) {
  const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text;
  unsigned count = 0;
  do {
    if (commas && count != 0 && count % 3 == 0) {
      text.insert(text.begin(), ',');
    }
    text.insert(text.begin(), digits[value % base]);
    value /= base;
    count++;
  } while (value != 0);
  return text;
}

struct Directive {
  bool left = false;
  bool zero = false;
  bool commas = false;
  bool space = false;
  bool plus = false;
  unsigned width = 0;
  bool wide = false;  // 'l' or 'll'
};

// Widens but never cuts. Left alignment wins over zero fill, and zero fill applies to numbers
// only.
std::string Pad(std::string body, const Directive &directive, bool numeric) {
  if (body.size() >= directive.width) {
    return body;
  }
  const std::size_t fill = directive.width - body.size();
  if (directive.left) {
    return body + std::string(fill, ' ');
  }
  if (directive.zero && numeric) {
    // Zeros go between the sign and the digits: "-5" at width 5 becomes "-0005", not "000-5".
    const std::size_t sign = !body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ');
    return body.substr(0, sign) + std::string(fill, '0') + body.substr(sign);
  }
  return std::string(fill, ' ') + body;
}

}  // namespace

std::string FormatDebugMessage(const char *format, ArgumentSlots &arguments) {
  if (format == nullptr) {
    return "<null format>";
  }
  const std::size_t length = strnlen(format, kMaxFormatLength);
  std::string out;
  for (std::size_t i = 0; i < length; i++) {
    if (format[i] != '%') {
      out.push_back(format[i]);
      continue;
    }
    Directive directive;
    std::size_t j = i + 1;
    // Flags may come in any order. A leading 0 is taken here as a flag, so "%08x" means zero fill
    // and width 8, while the 0 in "%10x" is reached only by the width loop.
    for (; j < length; j++) {
      const char flag = format[j];
      if (flag == '-') {
        directive.left = true;
      } else if (flag == '0') {
        directive.zero = true;
      } else if (flag == ',') {
        directive.commas = true;
      } else if (flag == ' ') {
        directive.space = true;
      } else if (flag == '+') {
        directive.plus = true;
      } else {
        break;
      }
    }
    if (j < length && format[j] == '*') {
      // The width slot comes before the value's own slot.
      directive.width = static_cast<unsigned>(arguments.Next());
      j++;
    }
    for (; j < length && format[j] >= '0' && format[j] <= '9'; j++) {
      directive.width = directive.width * 10 + static_cast<unsigned>(format[j] - '0');
    }
    for (; j < length && format[j] == 'l'; j++) {
      directive.wide = true;
    }
    // The format ended inside a directive: the rest is shown as it stands, so "100%" prints in
    // full.
    if (j >= length) {
      out.append(format + i, length - i);
      break;
    }
    const char conversion = format[j];
    // Leaves i on the conversion character; the outer loop's increment then steps past it.
    i = j;
    switch (conversion) {
      case '%':
        out.push_back('%');
        break;
      case 'c':
        out += Pad(std::string(1, static_cast<char>(arguments.Next())), directive, false);
        break;
      case 'a':
        out += Pad(Ascii(arguments.Next()), directive, false);
        break;
      case 's':
      case 'S':
        out += Pad(Utf16(arguments.Next()), directive, false);
        break;
      case 'r':
        out += Pad(EfiStatusName(arguments.Next()), directive, false);
        break;
      case 'g':
        out +=
            Pad(GuidText(*reinterpret_cast<const EFI_GUID *>(arguments.Next())), directive, false);
        break;
      case 'd':
      case 'i': {
        const std::uint64_t slot = arguments.Next();
        // Without 'l' the low half is sign-extended, so a slot of 0x00000000FFFFFFFF prints as -1.
        const std::int64_t value =
            directive.wide ? static_cast<std::int64_t>(slot) : static_cast<std::int32_t>(slot);
        // Negating as unsigned keeps the most negative 64-bit value from overflowing.
        const std::uint64_t magnitude =
            value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        std::string sign = value < 0 ? "-" : directive.plus ? "+" : directive.space ? " " : "";
        out += Pad(sign + Digits(magnitude, 10, false, directive.commas), directive, true);
        break;
      }
      case 'u': {
        const std::uint64_t slot = arguments.Next();
        // Without 'l' the upper half of the slot is dropped, as it may hold leftovers.
        out += Pad(Digits(directive.wide ? slot : static_cast<std::uint32_t>(slot), 10, false,
                          directive.commas),
                   directive, true);
        break;
      }
      case 'x':
      case 'X': {
        const std::uint64_t slot = arguments.Next();
        // The comma flag has no effect on hex.
        out += Pad(Digits(directive.wide ? slot : static_cast<std::uint32_t>(slot), 16,
                          conversion == 'X', false),
                   directive, true);
        break;
      }
      // Takes the whole slot with or without 'l', and replaces any width given: 0x1000 prints as
      // 0000000000001000.
      case 'p': {
        Directive pointer = directive;
        pointer.zero = true;
        pointer.width = 16;
        out += Pad(Digits(arguments.Next(), 16, true, false), pointer, true);
        break;
      }
      default:
        // Unknown directives are shown as written, consuming nothing.
        out.push_back('%');
        out.push_back(conversion);
        break;
    }
  }
  return out;
}

}  // namespace kbolt::fw
