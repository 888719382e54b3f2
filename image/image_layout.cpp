// The field table of the configuration image and everything derived from it.

#include "image/image_layout.hpp"

#include <algorithm>

#include "image/field_table.hpp"

namespace krt::image {
namespace {

// Reverses the `width` bytes at `off` in place, which converts one big-endian element to
// little-endian and back; when InRange rejects the span, the image is left unchanged.
void SwapBytes(std::span<std::uint8_t> image, std::size_t off, std::size_t width) {
  if (!InRange(image, off, width)) return;
  std::reverse(image.begin() + static_cast<std::ptrdiff_t>(off),
               image.begin() + static_cast<std::ptrdiff_t>(off + width));
}

}  // namespace

std::span<const Field> FieldTable() {
  return kFields;
}

// Linear search in table order; the first entry whose name matches is returned.
const Field* FindField(std::string_view name) {
  for (const Field& f : kFields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// The format words are compared as signed values: 2.1 gives 1024, while 2.2 and 3.0 give 2048; a
// negative major such as -1 gives 1024.
int ImageSizeFor(std::int16_t major, std::int16_t minor) {
  const bool full = (major == 2 && minor >= 2) || major >= 3;
  return static_cast<int>(full ? kFullImageSize : kShortImageSize);
}

// The input is copied into a zero-filled 2048-byte buffer, so a short input is padded and a long
// one cut. Because reversing twice restores the bytes, running this twice returns the padded
// input.
Bytes ConvertByteOrder(ByteView image) {
  Bytes out(kFullImageSize, 0);
  std::copy_n(image.begin(), std::min(image.size(), kFullImageSize), out.begin());
  for (const Field& f : kFields) {
    const std::size_t width = KindWidth(f.kind);
    // Width 1 covers kU8, kI8 and kText, whose bytes have no order to swap.
    if (width == 1) continue;
    for (std::size_t r = 0; r < f.repeat; ++r) {
      // Element i of record r starts at offset + r*stride + i*width. For example, a kU16 field at
      // 288 with stride 28 puts record 1, element 2 at 288 + 28 + 4 = 320.
      for (std::size_t i = 0; i < f.count; ++i) SwapBytes(out, f.offset + r * f.stride + i * width, width);
    }
  }
  return out;
}

// Each record gets the same default. Numbers are written big-endian through SetBe*, so the result
// is in stored order.
void WriteFieldDefault(std::span<std::uint8_t> dst, const Field& f) {
  const std::size_t width = KindWidth(f.kind);
  for (std::size_t r = 0; r < f.repeat; ++r) {
    const std::size_t start = f.offset + r * f.stride;
    if (f.kind == FieldKind::kText) {
      // The text, then zeros to the end of the field.
      for (std::size_t i = 0; i < f.count; ++i) {
        // A text shorter than `count` is padded with zeros, and a longer one is cut to `count`
        // bytes.
        SetU8(dst, start + i, i < f.text.size() ? static_cast<std::uint8_t>(f.text[i]) : 0);
      }
      continue;
    }
    for (std::size_t i = 0; i < f.count; ++i) {
      const std::size_t off = start + i * width;
      // Elements past kMaxFieldDefaults (14) get 0. A default of -1 becomes 0xFFFFFFFF here, and a
      // 16-bit field keeps only its low 0xFFFF.
      const auto v = static_cast<std::uint32_t>(i < kMaxFieldDefaults ? f.defaults[i] : 0);
      // The default case covers the one-byte kinds kU8 and kI8.
      switch (width) {
        case 4:
          SetBeU32(dst, off, v);
          break;
        case 2:
          SetBeU16(dst, off, static_cast<std::uint16_t>(v));
          break;
        default:
          SetU8(dst, off, static_cast<std::uint8_t>(v));
          break;
      }
    }
  }
}

// Header fields are skipped, so bytes 0 to 31 stay zero while every other field gets its default.
Bytes DefaultStoredImage() {
  Bytes out(kFullImageSize, 0);
  for (const Field& f : kFields) {
    if (f.blocks & block::kHeader) continue;
    WriteFieldDefault(out, f);
  }
  return out;
}

void WriteNewHeader(std::span<std::uint8_t> image, std::uint16_t modelCode) {
  // Only bytes 4 to 31 are cleared; bytes 0 to 3 are written only by the header fields' defaults.
  for (std::size_t off = kOffHeaderLength; off < kHeaderSize; ++off) SetU8(image, off, 0);
  for (const Field& f : kFields) {
    if (f.blocks & block::kHeader) WriteFieldDefault(image, f);
  }
  // This is written after the defaults so that the given code replaces the table's default.
  SetBeU16(image, kOffModelCode, modelCode);
}

// A field whose blocks include `blockBit` is copied even when it also belongs to other blocks.
void CopyBlock(std::span<std::uint8_t> dst, ByteView src, std::uint16_t blockBit) {
  for (const Field& f : kFields) {
    if ((f.blocks & blockBit) == 0) continue;
    const std::size_t len = FieldLength(f);
    for (std::size_t r = 0; r < f.repeat; ++r) {
      const std::size_t off = f.offset + r * f.stride;
      // Each record occurrence is checked separately, so records inside a short buffer are copied
      // while those past its end are skipped.
      if (!InRange(dst, off, len) || !InRange(src, off, len)) continue;
      std::copy_n(src.begin() + static_cast<std::ptrdiff_t>(off), len, dst.begin() + static_cast<std::ptrdiff_t>(off));
    }
  }
}

}  // namespace krt::image
