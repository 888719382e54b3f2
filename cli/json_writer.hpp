#pragma once
// A small JSON writer for the tool's machine-readable output: one object per
// call, keys in the order written, texts escaped.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace krt::cli {

class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::string_view name);
  // A text in UTF-8 (paths, names from the system); bytes that are not
  // valid UTF-8 are written as \u00XX escapes of their byte values.
  JsonWriter& String(std::string_view utf8);
  // A text from a device or an image (Shift-JIS, code page 932) decoded to
  // UTF-8; a byte that is not Shift-JIS is written as \ufffd.
  JsonWriter& DeviceText(std::string_view bytes);
  // The member `key` holding a device text and, when the text holds a byte
  // that is not Shift-JIS, the member `key`_bytes with its bytes in hex.
  JsonWriter& DeviceTextMember(std::string_view key, std::string_view bytes);
  // The member `key` holding an array of device texts and, when one of them
  // holds a byte that is not Shift-JIS, `key`_bytes: an array of the same
  // length with that text's bytes in hex, null for the texts decoded whole.
  JsonWriter& DeviceTextsMember(std::string_view key, const std::vector<std::string>& texts);
  JsonWriter& Int(std::int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  // The text written so far (complete once every object is ended).
  const std::string& Text() const { return out_; }

 private:
  void BeforeValue();
  void Quoted(std::string_view utf8);

  std::string out_;
  // Per open object or array: whether it has a member yet.
  std::vector<bool> has_member_;
  bool after_key_ = false;
};

}  // namespace krt::cli
