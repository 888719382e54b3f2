// The model classes: new objects, loading every format version, merging
// into a device image, and refusing images too short for what they claim.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/image_layout.hpp"
#include "image/models/model_classes.hpp"

namespace data {
namespace {

using krt::image::kFullImageSize;

// A half-open byte range of the image: Inside accepts begin <= off < end, so {32, 67} covers
// offsets 32 through 66 and {122, 123} covers only offset 122.
struct Span {
  std::size_t begin;
  std::size_t end;  // one past the last byte
};
using Spans = std::vector<Span>;

// Byte ranges of the blocks, written out from the block table.
const Spans kBase = {{32, 67}, {68, 113}, {114, 122}};
// The communication block skips offsets 123 and 127, so a load keeps the default at those two
// bytes while their neighbours come from the input; no merge case lists this block, so a merge
// keeps the device's bytes across all of it.
const Spans kComm = {{122, 123}, {124, 127}, {128, 148}};
const Spans kSymbol = {{148, 160}};
// Offsets 180 to 182, between the two pulse spans, belong to no block and keep the default in a
// load or the device's byte in a merge.
const Spans kPulse = {{160, 180}, {183, 193}};
const Spans kMixing = {{200, 224}};
const Spans kTotaliser = {{240, 270}};
// The PRG indicator's two bytes at 1654 lie inside kKey (1652..1663), so a 3.2 load, which carries
// kKey, takes them as well.
const Spans kPrg = {{1654, 1656}};
const Spans kTable = {{288, 1409}};
const Spans kLanguage = {{1410, 1412}};
const Spans kKey = {{1652, 1664}};
Spans RangeRecords() {
  Spans s;
  for (std::size_t k = 0; k < 40; ++k) s.push_back({1412 + 6 * k, 1412 + 6 * k + 5});
  return s;
}

// Concatenates without sorting or removing overlaps; Inside only asks whether some span holds an
// offset, so kPrg lying within kKey does no harm.
Spans Join(std::initializer_list<Spans> parts) {
  Spans out;
  for (const Spans& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

bool Inside(const Spans& spans, std::size_t off) {
  for (const Span& s : spans) {
    if (off >= s.begin && off < s.end) return true;
  }
  return false;
}

// Byte i is i * mul + add truncated to eight bits, so with mul 31 and add 7 the image starts 7,
// 38, 69 and neighbouring bytes always differ by 31 modulo 256, which exposes a byte copied from
// the adjacent offset.
Bytes Pattern(std::size_t size, unsigned mul, unsigned add) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * mul + add);
  return b;
}

// Writes the magic at 0, the model code at 6 and the format version at 8 and 10, all big-endian;
// every other header byte keeps what the buffer held, and a negative version is stored as its
// 16-bit two's complement, so -1 becomes 0xFFFF.
void SetHeader(Bytes& image, std::uint16_t modelCode, std::int16_t major, std::int16_t minor) {
  krt::SetBeU32(image, 0, krt::image::kMagic);
  krt::SetBeU16(image, 6, modelCode);
  krt::SetBeU16(image, 8, static_cast<std::uint16_t>(major));
  krt::SetBeU16(image, 10, static_cast<std::uint16_t>(minor));
}

// An input image of the given format whose every byte differs from its neighbours.
Bytes Input(std::int16_t major, std::int16_t minor) {
  // The length follows the claimed version, 1024 or 2048 bytes per the size cases below, so each
  // load case hands over an image exactly as long as its format.
  Bytes image = Pattern(static_cast<std::size_t>(krt::image::ImageSizeFor(major, minor)), 31, 7);
  SetHeader(image, 200, major, minor);
  return image;
}

std::vector<std::unique_ptr<ConfigData>> AllModels() {
  std::vector<std::unique_ptr<ConfigData>> m;
  m.push_back(std::make_unique<ConfigDataRt410>());
  m.push_back(std::make_unique<ConfigDataRt411>());
  m.push_back(std::make_unique<ConfigDataRt610>());
  m.push_back(std::make_unique<ConfigDataRt611>());
  m.push_back(std::make_unique<ConfigDataRt610J>());
  m.push_back(std::make_unique<ConfigDataRt610N>());
  m.push_back(std::make_unique<ConfigDataRt610L>());
  m.push_back(std::make_unique<ConfigDataRt610M>());
  m.push_back(std::make_unique<ConfigDataRt610X>());
  m.push_back(std::make_unique<ConfigDataRt611X>());
  return m;
}

TEST(ConfigData, NewObjectHoldsTheDefaultImageWithItsOwnHeader) {
  // Index-aligned with the order in which AllModels builds its objects; reordering either list
  // breaks the pairing.
  const std::uint16_t kCodes[] = {100, 110, 200, 210, 1200, 2200, 3200, 4200, 6200, 6210};
  const auto models = AllModels();
  const Bytes defaults = krt::image::DefaultStoredImage();
  for (std::size_t i = 0; i < models.size(); ++i) {
    SCOPED_TRACE("model code " + std::to_string(kCodes[i]));
    const ConfigData& m = *models[i];
    EXPECT_EQ(m.ModelCode(), kCodes[i]);
    const Bytes& image = m.Image();
    ASSERT_EQ(image.size(), kFullImageSize);
    // Bytes 4..5 hold 32, bytes 8..11 the format version 3.2, and bytes 12..15, where
    // TestImage::Lcd writes the LCD version, stay zero.
    const Bytes header = {0x49,
                          0x96,
                          0x02,
                          0xD2,
                          0x00,
                          0x20,
                          static_cast<std::uint8_t>(kCodes[i] >> 8),
                          static_cast<std::uint8_t>(kCodes[i] & 0xFF),
                          0x00,
                          0x03,
                          0x00,
                          0x02,
                          0,
                          0,
                          0,
                          0};
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 16), header);
    EXPECT_EQ(Bytes(image.begin() + 16, image.begin() + 32), Bytes(16, 0));
    // Everything after the 32-byte header equals the default stored image, so a new object differs
    // from the defaults only in its header.
    EXPECT_TRUE(std::equal(image.begin() + 32, image.end(), defaults.begin() + 32));
    // A few body samples straight from the field table.
    EXPECT_EQ(image[41], 0x04);  // backlight
    EXPECT_EQ(image[53], 0xFA);  // bargraph PV1 normal
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[291]), 5), std::string("Name\0", 5));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[307]), 5), std::string("Unit\0", 5));
    EXPECT_EQ(image[1655], 0x01);  // prg_indicator

    Bytes copy;
    EXPECT_EQ(m.CopyImage(copy), 0);
    EXPECT_EQ(copy, image);
    EXPECT_EQ(m.FullImageSize(), 2048);
  }
}

TEST(ConfigData, ImageSizeFollowsTheFormatVersion) {
  ConfigDataRt610J m;
  const struct {
    std::int16_t major, minor;
    int size;
  } kCases[] = {{2, 1, 1024}, {2, 2, 2048}, {1, 9, 1024}, {3, 0, 2048}, {1, 0, 1024}, {2, 3, 2048}, {-3, 9, 1024}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    EXPECT_EQ(m.ImageSize(c.major, c.minor), c.size);
  }
}

struct LoadCase {
  std::int16_t major, minor;
  Spans carried;        // body bytes taken from the input
  bool legacy_reset;    // 32..39 become 2, 3, 2, 3
  bool home_view_zero;  // 110..111 become 0
};

// Read down the cases: base and communication blocks come with every version, symbols at 148 from
// 1.1 on, the pulse block only at 2.0 and 2.2, mixing from 2.1 to 2.3, the totaliser only at 2.3,
// the parameter table from 3.0, the language word from 3.1, and the range records and key block
// only at 3.2.
TEST(LoadImage, TakesTheBlocksOfEachFormatVersionAndKeepsDefaultsElsewhere) {
  const Spans range = RangeRecords();
  const LoadCase kCases[] = {
      {1, 0, Join({kBase, kComm}), false, false},
      {1, 1, Join({kBase, kComm, kSymbol}), true, false},
      {2, 0, Join({kBase, kComm, kSymbol, kPulse}), true, false},
      {2, 1, Join({kBase, kComm, kSymbol, kMixing}), true, false},
      {2, 2, Join({kBase, kComm, kSymbol, kPulse, kMixing, kPrg}), true, true},
      {2, 3, Join({kBase, kComm, kSymbol, kMixing, kPrg, kTotaliser}), true, true},
      {3, 0, Join({kBase, kComm, kSymbol, kTable}), true, false},
      {3, 1, Join({kBase, kComm, kSymbol, kTable, kLanguage}), true, false},
      {3, 2, Join({kBase, kComm, kSymbol, kTable, kLanguage, range, kKey}), true, false},
  };
  const Bytes defaults = krt::image::DefaultStoredImage();
  for (const LoadCase& c : kCases) {
    SCOPED_TRACE("format " + std::to_string(c.major) + "." + std::to_string(c.minor));
    const Bytes input = Input(c.major, c.minor);
    ConfigDataRt611X m;
    // A 1024-byte input still yields a 2048-byte image, with the defaults in every byte the format
    // does not carry.
    ASSERT_EQ(m.LoadImage(input), 0);
    const Bytes& image = m.Image();
    ASSERT_EQ(image.size(), kFullImageSize);
    // The whole header is the input's, reserved bytes included.
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 32, input.begin()));
    for (std::size_t off = 32; off < kFullImageSize; ++off) {
      std::uint8_t expected = Inside(c.carried, off) ? input[off] : defaults[off];
      // Big-endian words put 0 in each even byte; of the odd bytes, 33 and 37 (off % 4 == 1) get
      // 2, and 35 and 39 get 3. This overrides the carried byte, since kBase covers 32..39 too.
      if (c.legacy_reset && off >= 32 && off < 40) expected = (off % 2 == 0) ? 0 : (off % 4 == 1 ? 2 : 3);
      if (c.home_view_zero && (off == 110 || off == 111)) expected = 0;
      ASSERT_EQ(image[off], expected) << "offset " << off;
    }
  }
}

// Format 1.0 keeps its symbol words at 32..39 and leaves 148..159 at the default 0, 2, 0, 3, 0, 2,
// 0, 3 and four zeros; the same bytes declared as 1.1 get the reset words at 32 and the input's
// symbols at 148.
TEST(LoadImage, Format10KeepsItsSymbolsAt32AndDefaultsAt148) {
  Bytes input = Input(1, 0);
  const Bytes symbols = {0, 7, 0, 8, 0, 9, 0, 10};
  std::copy(symbols.begin(), symbols.end(), input.begin() + 32);
  ConfigDataRt610 m;
  ASSERT_EQ(m.LoadImage(input), 0);
  EXPECT_EQ(Bytes(m.Image().begin() + 32, m.Image().begin() + 40), symbols);
  EXPECT_EQ(Bytes(m.Image().begin() + 148, m.Image().begin() + 160), (Bytes{0, 2, 0, 3, 0, 2, 0, 3, 0, 0, 0, 0}));

  // The same bytes read as format 1.1 lose the old words and take 148 onwards.
  krt::SetBeU16(input, 10, 1);
  // The second load into the same object overwrites what the first put at 32..39 and 148..159.
  ASSERT_EQ(m.LoadImage(input), 0);
  EXPECT_EQ(Bytes(m.Image().begin() + 32, m.Image().begin() + 40), (Bytes{0, 2, 0, 3, 0, 2, 0, 3}));
  EXPECT_TRUE(std::equal(m.Image().begin() + 148, m.Image().begin() + 160, input.begin() + 148));
}

// Read off the cases: a home loop of 0 comes back as 1 and 1..3 stay; a home view of 4 survives
// only at 3.2 and drops to 0 at 1.1, 2.1 and 3.1; at 2.2 and 2.3 the view becomes 0 whatever the
// input; views 2, 3, 5 and 7 are kept at the versions shown.
TEST(LoadImage, HomeViewAndHomeLoopRules) {
  const struct {
    std::int16_t major, minor;
    std::uint16_t home_view;
    std::uint8_t home_loop;
    std::uint16_t want_view;
    std::uint8_t want_loop;
  } kCases[] = {
      {3, 1, 4, 2, 0, 2}, {3, 2, 4, 2, 4, 2}, {1, 1, 4, 1, 0, 1}, {3, 0, 5, 1, 5, 1}, {2, 0, 3, 2, 3, 2},
      {2, 1, 4, 1, 0, 1}, {2, 2, 3, 1, 0, 1}, {2, 3, 1, 1, 0, 1}, {3, 2, 7, 0, 7, 1}, {1, 0, 2, 0, 2, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("format " + std::to_string(c.major) + "." + std::to_string(c.minor) + " home_view " +
                 std::to_string(c.home_view) + " home_loop " + std::to_string(c.home_loop));
    Bytes input = Input(c.major, c.minor);
    krt::SetBeU16(input, 110, c.home_view);
    // The home view word at 110 and the home loop byte at 112 both lie inside kBase, so they come
    // from the input before the rules apply.
    input[112] = c.home_loop;
    ConfigDataRt610L m;
    ASSERT_EQ(m.LoadImage(input), 0);
    EXPECT_EQ(krt::BeU16(m.Image(), 110), c.want_view);
    EXPECT_EQ(m.Image()[112], c.want_loop);
  }
}

// Format 3.0 images are 2048 bytes long yet keep the default 1, so the indicator is chosen by
// format version, not by input length.
TEST(LoadImage, PrgIndicatorComesOnlyWithFormats22And23) {
  const struct {
    std::int16_t major, minor;
    std::uint16_t want;
  } kCases[] = {{2, 0, 1}, {2, 1, 1}, {2, 2, 0x1234}, {2, 3, 0x1234}, {3, 0, 1}, {3, 2, 0x1234}};
  for (const auto& c : kCases) {
    SCOPED_TRACE("format " + std::to_string(c.major) + "." + std::to_string(c.minor));
    Bytes input = Input(c.major, c.minor);
    krt::SetBeU16(input, 1654, 0x1234);  // lands only in images of 2048 bytes
    ConfigDataRt610J m;
    ASSERT_EQ(m.LoadImage(input), 0);
    EXPECT_EQ(krt::BeU16(m.Image(), 1654), c.want);
  }
}

// LoadImage returns kLoadUnsupported yet still takes the header and the base block, raw, with no
// legacy reset or home view rule, and leaves the defaults everywhere else; a too-short input, by
// contrast, changes nothing.
TEST(LoadImage, UnsupportedFormatKeepsDefaultsBehindHeaderAndBase) {
  const struct { std::int16_t major, minor; } kCases[] = {{1, 2}, {4, 0}, {0, 0}, {2, 4}, {-1, 0}, {3, 3}};
  const Bytes defaults = krt::image::DefaultStoredImage();
  for (const auto& c : kCases) {
    SCOPED_TRACE("format " + std::to_string(c.major) + "." + std::to_string(c.minor));
    const Bytes input = Input(c.major, c.minor);
    ConfigDataRt410 m;
    EXPECT_EQ(m.LoadImage(input), kLoadUnsupported);
    const Bytes& image = m.Image();
    ASSERT_EQ(image.size(), kFullImageSize);
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 32, input.begin()));
    for (std::size_t off = 32; off < kFullImageSize; ++off) {
      ASSERT_EQ(image[off], Inside(kBase, off) ? input[off] : defaults[off]) << "offset " << off;
    }
  }
}

// Parameter records are 28 bytes from 288, so record 5 starts at 428; its name takes 11 bytes from
// +3 and its unit 9 bytes from +19, ending where record 6 begins. Forty records reach 1408, the
// table block's last byte.
TEST(LoadImage, TextsWithoutTerminatorAreCopiedByteForByte) {
  Bytes input = Input(3, 2);
  const std::size_t rec5 = 288 + 28 * 5;
  std::fill_n(input.begin() + rec5 + 3, 11, 'A');  // name fills its field
  std::fill_n(input.begin() + rec5 + 19, 9, 'B');  // unit fills its field, up to the next record
  const std::string tenChars = "ABCDEFGHIJ";
  std::copy(tenChars.begin(), tenChars.end(), input.begin() + 288 + 3);
  // The NUL at 301 ends record 0's name after ten characters, while the filled fields of record 5,
  // which have no NUL, come back at their whole length.
  input[288 + 13] = 0;
  ConfigDataRt610X m;
  ASSERT_EQ(m.LoadImage(input), 0);
  EXPECT_TRUE(std::equal(m.Image().begin() + 288, m.Image().begin() + 1409, input.begin() + 288));
  EXPECT_EQ(krt::TextField(m.Image(), rec5 + 3, 11), std::string(11, 'A'));
  EXPECT_EQ(krt::TextField(m.Image(), rec5 + 19, 9), std::string(9, 'B'));
  EXPECT_EQ(krt::TextField(m.Image(), 288 + 3, 11), tenChars);
}

// Each size is below what the claimed version needs, such as 1023 bytes for 1.1 or 2047 for 2.2,
// and a size of 31 or less does not even hold the 32-byte header.
TEST(LoadImage, RefusesInputsShorterThanTheirFormatAndChangesNothing) {
  const struct {
    std::size_t size;
    std::int16_t major, minor;
  } kCases[] = {{0, 3, 2}, {10, 3, 2}, {31, 1, 1}, {32, 1, 1}, {1023, 1, 1}, {1024, 3, 2}, {2047, 2, 2}};
  for (const auto& c : kCases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    Bytes input = Pattern(c.size, 31, 7);
    SetHeader(input, 200, c.major, c.minor);
    ConfigDataRt610 m;
    const Bytes before = m.Image();
    EXPECT_EQ(m.LoadImage(input), kLoadTooShort);
    EXPECT_EQ(m.Image(), before);
  }
}

// A trailing byte past the format's length changes nothing: both objects end with identical
// 2048-byte images.
TEST(LoadImage, IgnoresBytesBeyondTheImage) {
  Bytes input = Input(3, 2);
  Bytes longer = input;
  longer.push_back(0xEE);
  ConfigDataRt610 a;
  ConfigDataRt610 b;
  ASSERT_EQ(a.LoadImage(input), 0);
  ASSERT_EQ(b.LoadImage(longer), 0);
  EXPECT_EQ(a.Image(), b.Image());
  EXPECT_EQ(b.Image().size(), kFullImageSize);
}

// A device image of the given format, with bytes unlike the source's.
Bytes Device(std::int16_t major, std::int16_t minor) {
  Bytes image = Pattern(static_cast<std::size_t>(krt::image::ImageSizeFor(major, minor)), 13, 101);
  SetHeader(image, 6200, major, minor);
  return image;
}

// The source is always a full 2048-byte 3.2 image, so every block any device version can take is
// present in it.
Bytes Source() {
  Bytes image = Pattern(kFullImageSize, 31, 7);
  SetHeader(image, 200, 3, 2);
  return image;
}

// The base, symbol, pulse and mixing blocks are written into every device version, even 1.0, whose
// load takes neither pulse nor mixing; the legacy words at 32..39 take the source's bytes without
// a reset.
TEST(MergeInto, WritesWhatTheDeviceFormatCarriesAndLeavesTheRest) {
  const Spans range = RangeRecords();
  const Spans always = Join({kBase, kSymbol, kPulse, kMixing});
  const struct {
    std::int16_t major, minor;
    Spans merged;
    bool home_view_zero;
  } kCases[] = {
      {1, 0, always, false},
      {1, 1, always, false},
      {2, 0, always, false},
      {2, 1, always, false},
      {2, 2, Join({always, kPrg}), true},
      {2, 3, Join({always, kPrg, kTotaliser}), true},
      {3, 0, Join({always, kTable, kLanguage, range, kKey}), false},
      {3, 1, Join({always, kTable, kLanguage, range, kKey}), false},
      {3, 2, Join({always, kTable, kLanguage, range, kKey}), false},
  };
  const Bytes source = Source();
  for (const auto& c : kCases) {
    SCOPED_TRACE("device format " + std::to_string(c.major) + "." + std::to_string(c.minor));
    const Bytes device = Device(c.major, c.minor);
    Bytes merged = device;
    ConfigDataRt610X m;
    const Bytes before = m.Image();
    ASSERT_EQ(m.MergeInto(merged, source, 1), 0);
    EXPECT_EQ(m.Image(), before);  // the object itself is not touched
    // The merge keeps the device's own length of 1024 or 2048 bytes rather than growing it to the
    // source's.
    ASSERT_EQ(merged.size(), device.size());
    for (std::size_t off = 0; off < merged.size(); ++off) {
      // Header, communication block and reserved bytes stay the device's.
      std::uint8_t expected = Inside(c.merged, off) ? source[off] : device[off];
      if (c.home_view_zero && (off == 110 || off == 111)) expected = 0;
      ASSERT_EQ(merged[off], expected) << "offset " << off;
    }
  }
}

// The rules follow the device's version, as the source is always 3.2: a home loop of 0 becomes 1,
// a home view of 4 stays only on a 3.2 device and drops to 0 on 3.1 and 1.0, 5 stays on 2.1, and a
// 2.2 device gets view 0.
TEST(MergeInto, HomeViewAndHomeLoopRules) {
  const struct {
    std::int16_t major, minor;
    std::uint16_t home_view;
    std::uint8_t home_loop;
    std::uint16_t want_view;
    std::uint8_t want_loop;
  } kCases[] = {
      {3, 2, 4, 0, 4, 1}, {3, 1, 4, 2, 0, 2}, {1, 0, 4, 1, 0, 1}, {2, 1, 5, 0, 5, 1}, {2, 2, 1, 2, 0, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("device format " + std::to_string(c.major) + "." + std::to_string(c.minor));
    Bytes source = Source();
    krt::SetBeU16(source, 110, c.home_view);
    source[112] = c.home_loop;
    Bytes device = Device(c.major, c.minor);
    ConfigDataRt410 m;
    ASSERT_EQ(m.MergeInto(device, source, 0), 0);
    EXPECT_EQ(krt::BeU16(device, 110), c.want_view);
    EXPECT_EQ(device[112], c.want_loop);
  }
}

// The empty-source case pairs an empty source with a 1024-byte 1.1 device of the right size, so
// the source's length is checked on its own against the 2048 bytes of its 3.2 format.
TEST(MergeInto, RefusesImagesTooShortForTheMergeAndWritesNothing) {
  const struct {
    const char* what;
    std::size_t device_size;
    std::int16_t device_major, device_minor;
    std::size_t source_size;
  } kCases[] = {
      {"empty device", 0, 3, 2, 2048},
      {"device of 10 bytes", 10, 1, 1, 2048},
      {"device of 31 bytes", 31, 1, 1, 2048},
      {"device of 32 bytes", 32, 1, 1, 2048},
      {"1024-byte device of 3.2", 1024, 3, 2, 2048},
      {"1023-byte device of 1.1", 1023, 1, 1, 2048},
      {"empty source", 1024, 1, 1, 0},
      {"1024-byte source", 2048, 3, 2, 1024},
      {"2047-byte source", 2048, 3, 2, 2047},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Bytes device = Pattern(c.device_size, 13, 101);
    SetHeader(device, 100, c.device_major, c.device_minor);
    const Bytes before = device;
    Bytes source = Pattern(c.source_size, 31, 7);
    SetHeader(source, 100, 3, 2);
    ConfigDataRt410 m;
    EXPECT_EQ(m.MergeInto(device, source, 0), kMergeTooShort);
    // The device must stay byte-identical, so every length check has to pass before any block is
    // written.
    EXPECT_EQ(device, before);
  }
}

}  // namespace
}  // namespace data
