/*
 * Builds one JSON object as text by appending to a single string. The constructor leaves the
 * object open after its event member, so Key can put a comma before every later key without
 * checking for a first one. Text adds the closing brace to a copy, so an object can be read and
 * then extended further. Keys are not checked for duplicates.
 */
#include "tools/kbolt/Json.h"

#include <cstdio>

#include "TextFormat/EventLines.h"

namespace kbolt::cli {

void AppendJsonString(std::string &out, std::string_view value) {
  out += '"';
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte >= 0x7F) {
      // Driver text is ASCII; anything else is shown as its byte value.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

JsonObject::JsonObject(std::string_view event) {
  text_ = "{\"event\":";
  AppendJsonString(text_, event);
}

void JsonObject::Key(std::string_view key) {
  text_ += ',';
  AppendJsonString(text_, key);
  text_ += ':';
}

JsonObject &JsonObject::Number(std::string_view key, uint64_t value) {
  Key(key);
  text_ += std::to_string(value);
  return *this;
}

// Key is not called, as WideField is given the name itself; the copy supplies the terminating null
// that a string_view does not promise.
JsonObject &JsonObject::Wide(std::string_view key, uint64_t value) {
  // The shared event writer decides how a wide number is shown.
  const std::string name(key);
  CHAR8 storage[160];
  TextBuffer field(storage, sizeof storage);
  WideField(field, name.c_str(), value);
  text_.append(field.Data(), field.Length());
  return *this;
}

JsonObject &JsonObject::String(std::string_view key, std::string_view value) {
  Key(key);
  AppendJsonString(text_, value);
  return *this;
}

JsonObject &JsonObject::Bool(std::string_view key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
  return *this;
}

JsonObject &JsonObject::Null(std::string_view key) {
  Key(key);
  text_ += "null";
  return *this;
}

JsonObject &JsonObject::Bytes(std::string_view key, std::span<const uint8_t> bytes) {
  Key(key);
  text_ += '[';
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) {
      text_ += ',';
    }
    text_ += std::to_string(bytes[i]);
  }
  text_ += ']';
  return *this;
}

}  // namespace kbolt::cli
