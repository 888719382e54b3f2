/*
 * Converts text between UTF-8 and CP932 with iconv. One helper opens a converter for each call,
 * converts the whole text in a single pass and throws when it cannot.
 */
#include "support/sjis.hpp"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace krt::test {

namespace {

std::string Convert(const char* to, const char* from, std::string_view text) {
  // iconv takes a non-const input pointer: it works on a copy.
  std::string in(text);
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv has no CP932");
  // Three bytes per input byte plus slack covers the worst growth in both directions, so a single
  // iconv call is enough.
  std::string out(in.size() * 3 + 8, '\0');
  char* inPtr = in.data();
  std::size_t inLeft = in.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  // A failed conversion and leftover unconverted input are both refused.
  if (rc == static_cast<std::size_t>(-1) || inLeft != 0) throw std::runtime_error("text has no CP932 form");
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace

std::string Sjis(std::u8string_view utf8) {
  return Convert("CP932", "UTF-8", std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

std::string Utf8FromSjis(std::string_view sjis) {
  return Convert("UTF-8", "CP932", sjis);
}

}  // namespace krt::test
