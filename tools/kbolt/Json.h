// One JSON Lines object with its keys in the order they are added. Numbers are written as
// exact decimal integers (64-bit values stay exact), strings are escaped so the output is
// always valid UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kbolt::cli {

class JsonObject {
 public:
  explicit JsonObject(std::string_view event);

  JsonObject &Number(std::string_view key, uint64_t value);
  // A number that may lie beyond 2^53, where readers that hold numbers as doubles (jq,
  // JavaScript) round: above that it is followed by KEY_hex, its 16 hex digits as a string.
  JsonObject &Wide(std::string_view key, uint64_t value);
  JsonObject &String(std::string_view key, std::string_view value);
  JsonObject &Bool(std::string_view key, bool value);
  JsonObject &Null(std::string_view key);
  JsonObject &Bytes(std::string_view key, std::span<const uint8_t> bytes);

  // The object, closed, without a newline.
  std::string Text() const { return text_ + "}"; }

 private:
  void Key(std::string_view key);

  std::string text_;
};

void AppendJsonString(std::string &out, std::string_view value);

}  // namespace kbolt::cli
