/*
 * Turns one line of scenario text into tokens and checked values. StripLine removes the comment
 * and outer blanks, and LineParser then splits what remains into tokens that are views, so the
 * caller's text has to outlive them. The value readers build on each other: Bytes uses List, List
 * uses Number, and Number uses ParseNumber. A check that passes returns nullopt, and one that
 * fails returns the message Fail built, which the caller hands straight up.
 */
#include "tools/kbolt/ScenarioLine.h"

#include "tools/kbolt/MessageText.h"
#include "tools/kbolt/ScenarioParser.h"

namespace kbolt::cli {

// A bare "0x" is too short to count as a prefix, so it stays decimal and fails at the x.
std::optional<uint64_t> ParseNumber(std::string_view token) {
  unsigned base = 10;
  if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
    base = 16;
    token.remove_prefix(2);
  }
  // An empty token would otherwise read as 0; List passes one for the gap in "1,,2".
  if (token.empty()) {
    return std::nullopt;
  }
  uint64_t value = 0;
  for (const char c : token) {
    // HexDigit serves both bases, so in decimal an "a" comes back as 10 and only the comparison
    // with base turns it away.
    const int digit = scenario::HexDigit(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= base) {
      return std::nullopt;
    }
    // Tested before multiplying, as unsigned arithmetic would wrap silently. In decimal,
    // 1844674407370955161 may still take a final 5, which gives UINT64_MAX, but not a 6.
    if (value > (UINT64_MAX - static_cast<unsigned>(digit)) / base) {
      return std::nullopt;
    }
    value = value * base + static_cast<unsigned>(digit);
  }
  return value;
}

}  // namespace kbolt::cli

namespace kbolt::cli::scenario {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// A # starts a comment even in the middle of a token, so no value can contain one. The carriage
// return counts as a blank, which lets files with CRLF line ends parse alike.
std::string_view StripLine(std::string_view raw) {
  if (const size_t hash = raw.find('#'); hash != std::string_view::npos) {
    raw = raw.substr(0, hash);
  }
  const size_t first = raw.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) {
    return {};
  }
  const size_t last = raw.find_last_not_of(" \t\r");
  return raw.substr(first, last - first + 1);
}

// Splits on the same blanks StripLine trims, so a stripped line that is not empty yields at least
// one token. A run of blanks gives no empty tokens.
std::vector<std::string_view> LineParser::SplitTokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = text.find_first_not_of(" \t\r", i);
    if (start == std::string_view::npos) {
      break;
    }
    size_t end = text.find_first_of(" \t\r", start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    tokens.push_back(text.substr(start, end - start));
    i = end;
  }
  return tokens;
}

// The advice goes in as it is, while file, subject and line pass through QuoteForMessage: text
// taken from the input belongs in the subject.
std::optional<Failure> LineParser::Fail(const std::string &subject,
                                        const std::string &advice) const {
  std::string message = QuoteForMessage(file_, 200) + ":" + std::to_string(number_) + ": " +
                        QuoteForMessage(subject, 160) + " in \"" + QuoteForMessage(text_) +
                        "\": " + advice;
  return Failure{std::move(message)};
}

std::optional<Failure> LineParser::NoArguments() const {
  if (tokens_.size() > 1) {
    return Fail("unexpected \"" + std::string(tokens_[1]) + "\"",
                std::string(tokens_[0]) + " takes no arguments");
  }
  return std::nullopt;
}

// The keyword is tokens_[0], hence count + 1: two arguments need three tokens. Extra tokens pass
// here.
std::optional<Failure> LineParser::Arguments(size_t count, const std::string &usage) const {
  if (tokens_.size() < count + 1) {
    return Fail("missing argument", "write it as: " + usage);
  }
  return std::nullopt;
}

// Writes out only on success. A value too big for 64 bits is reported as a bad number, one that
// merely exceeds max as out of range.
std::optional<Failure> LineParser::Number(std::string_view token, uint64_t max, const char *what,
                                          const std::string &range, uint64_t &out) const {
  const std::optional<uint64_t> value = ParseNumber(token);
  if (!value) {
    return Fail("bad number \"" + std::string(token) + "\"" + (*what ? " for " : "") + what,
                "numbers are decimal (16) or 0x-hex (0x10)");
  }
  if (*value > max) {
    return Fail(std::string(what) + " " + std::string(token) + " out of range", range);
  }
  out = *value;
  return std::nullopt;
}

std::optional<Failure> LineParser::List(std::string_view value, uint64_t max, const char *what,
                                        const std::string &range,
                                        std::vector<uint64_t> &out) const {
  out.clear();
  if (value.empty()) {
    return Fail(std::string("empty list for ") + what, "give comma-separated numbers, e.g. 1,2,3");
  }
  size_t start = 0;
  // Each pass uses up one comma or ends the loop, so size + 1 passes are enough for any list. With
  // "1,2," the third item is empty and Number refuses it.
  for (unsigned guard = 0; guard <= value.size(); ++guard) {
    const size_t comma = value.find(',', start);
    const std::string_view item = value.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    uint64_t number = 0;
    if (auto failure = Number(item, max, what, range, number)) {
      return failure;
    }
    out.push_back(number);
    if (comma == std::string_view::npos) {
      break;
    }
    start = comma + 1;
  }
  return std::nullopt;
}

std::optional<Failure> LineParser::Bytes(std::string_view value, std::vector<uint8_t> &out) const {
  out.clear();
  if (!value.starts_with("hex:")) {
    std::vector<uint64_t> list;
    if (auto failure = List(value, 0xFF, "byte", kByteRange, list)) {
      return failure;
    }
    // Narrowing to uint8_t loses nothing, because List has held every number to 0xFF.
    out.assign(list.begin(), list.end());
    return std::nullopt;
  }
  const std::string_view hex = value.substr(4);
  // The even length is also what keeps hex[i + 1] inside the view in the loop below.
  if (hex.empty() || hex.size() % 2 != 0) {
    return Fail(std::string(hex.empty() ? "no" : "an odd number of") + " hex digits after hex:",
                "give two hex digits per byte, e.g. hex:23110c02");
  }
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) {
      return Fail(
          "bad hex digit '" + std::string(1, high < 0 ? hex[i] : hex[i + 1]) + "' after hex:",
          "the bytes are hex digits 0-9, a-f, two per byte");
    }
    // "23" gives 2 * 16 + 3 = 35, which is 0x23.
    out.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return std::nullopt;
}

// Splits at the first =, so a value may itself contain one. The form has to match the set: a name
// listed only in keys is refused without =, and one listed only in flags is refused with it. Items
// keep the order of the line.
std::optional<Failure> SplitOptions(const LineParser &line, size_t first,
                                    const std::set<std::string_view> &keys,
                                    const std::set<std::string_view> &flags,
                                    const std::set<std::string_view> &repeatable,
                                    const std::string &usage, Options &out) {
  std::set<std::string_view> seen;
  for (size_t i = first; i < line.tokens().size(); ++i) {
    const std::string_view token = line.tokens()[i];
    const size_t eq = token.find('=');
    const std::string_view key = token.substr(0, eq);
    const bool flag = eq == std::string_view::npos;
    if ((flag && !flags.contains(key)) || (!flag && !keys.contains(key))) {
      return line.Fail("unknown option \"" + std::string(token) + "\"", usage);
    }
    // Repeatable keys skip the insert altogether; for the others, insert reports false the second
    // time.
    if (!repeatable.contains(key) && !seen.insert(key).second) {
      return line.Fail("option " + std::string(key) + " given twice", "give each option once");
    }
    // "key=" is stored with an empty value just as a flag is, so the value alone does not tell the
    // two apart.
    out.items.emplace_back(key, flag ? std::string_view() : token.substr(eq + 1));
  }
  return std::nullopt;
}

}  // namespace kbolt::cli::scenario
