// Shift-JIS to UTF-8 through the C library's iconv.

#include "base/shift_jis.hpp"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace krt {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

class Converter {
 public:
  Converter() : cd_(iconv_open("UTF-8", "CP932")) {
    // iconv_open reports failure as the handle (iconv_t)-1.
    if (reinterpret_cast<std::intptr_t>(cd_) == -1) throw std::runtime_error("iconv has no CP932");
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  iconv_t Get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

std::string ShiftJisToUtf8(std::string_view text) {
  const Converter converter;
  std::string out;
  out.reserve(text.size() * 3 / 2);
  // iconv takes a non-const input pointer but does not write through it.
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  std::array<char, 256> buffer;
  while (inLeft > 0) {
    char* outPtr = buffer.data();
    std::size_t outLeft = buffer.size();
    const std::size_t result = iconv(converter.Get(), &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer.data(), static_cast<std::size_t>(outPtr - buffer.data()));
    if (result != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ, or EINVAL for a lead byte cut off at the end: skip one byte.
    out.append(kReplacement);
    ++in;
    --inLeft;
    static_cast<void>(iconv(converter.Get(), nullptr, nullptr, nullptr, nullptr));  // back to the initial state
  }
  return out;
}

std::string ShiftJisForDisplay(std::string_view text) {
  const std::string utf8 = ShiftJisToUtf8(text);
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      out.append(kReplacement);
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> ShiftJisToUtf8Exactly(std::string_view text) {
  const Converter converter;
  std::string out(text.size() * 3 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* to = out.data();
  std::size_t toLeft = out.size();
  const std::size_t result = iconv(converter.Get(), &in, &inLeft, &to, &toLeft);
  if (result == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
  out.resize(out.size() - toLeft);
  return out;
}

}  // namespace krt
