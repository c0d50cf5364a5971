// One scenario line as the parser sees it: its tokens, and the readers of numbers, lists,
// byte lists and key=value options that turn a bad token into one message naming the file,
// the line and the token.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kbolt::cli::scenario {

// Thrown nowhere: a failed check stores its message and every caller returns at once.
struct Failure {
  std::string message;
};

inline const std::string kByteRange = "a byte is 0-255 (0x00-0xFF)";

class LineParser {
 public:
  LineParser(std::string_view file, unsigned number, std::string_view text)
      : file_(file), number_(number), text_(text), tokens_(SplitTokens(text)) {}

  const std::vector<std::string_view> &tokens() const { return tokens_; }
  unsigned number() const { return number_; }
  std::string_view text() const { return text_; }

  // "FILE:LINE: SUBJECT in "LINE": ADVICE"
  std::optional<Failure> Fail(const std::string &subject, const std::string &advice) const;

  // The line's keyword takes no tokens after it.
  std::optional<Failure> NoArguments() const;
  // At least count tokens follow the keyword.
  std::optional<Failure> Arguments(size_t count, const std::string &usage) const;

  std::optional<Failure> Number(std::string_view token, uint64_t max, const char *what,
                                const std::string &range, uint64_t &out) const;
  std::optional<Failure> List(std::string_view value, uint64_t max, const char *what,
                              const std::string &range, std::vector<uint64_t> &out) const;
  // A byte list: comma-separated numbers, or "hex:" and two hex digits per byte.
  std::optional<Failure> Bytes(std::string_view value, std::vector<uint8_t> &out) const;

 private:
  static std::vector<std::string_view> SplitTokens(std::string_view text);

  std::string_view file_;
  unsigned number_;
  std::string_view text_;
  std::vector<std::string_view> tokens_;
};

// key=value options after the positional tokens; a bare word is a flag (empty value).
struct Options {
  std::vector<std::pair<std::string_view, std::string_view>> items;
};

std::optional<Failure> SplitOptions(const LineParser &line, size_t first,
                                    const std::set<std::string_view> &keys,
                                    const std::set<std::string_view> &flags,
                                    const std::set<std::string_view> &repeatable,
                                    const std::string &usage, Options &out);

// 0-15 for a hex digit of either case, -1 for anything else.
int HexDigit(char c);

// The line without its comment and the blanks around it.
std::string_view StripLine(std::string_view raw);

}  // namespace kbolt::cli::scenario
