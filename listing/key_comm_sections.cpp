// Key settings, PRG mode indicator, communication and language sections.

#include "image/field_table.hpp"
#include "listing/listing.hpp"
#include "listing/sections.hpp"

namespace krt::listing {

using image::FieldOffset;

namespace {

// Reads the field as a signed 16-bit word and looks it up across the whole table; an unknown code
// gives no text, which WriteRow writes as "(null)".
std::optional<std::string_view> ChoiceOf(std::span<const Choice> table, ByteView working, std::size_t offset) {
  return LookupChoice(table, LeI16(working, offset));
}

std::string AddressText(ByteView working, std::size_t offset) {
  return FormatText("%d.%d.%d.%d", U8(working, offset), U8(working, offset + 1), U8(working, offset + 2),
                    U8(working, offset + 3));
}

void WriteIndicatorRow(ByteView working, RowSink& out) {
  WriteRow("PRG mode indicator", "", out, ChoiceOf(choices::kIndicator, working, FieldOffset("prg_indicator")));
}

}  // namespace

void WriteKeySettings(ByteView working, RowSink& out) {
  // Only major 3 with minor 2 or more has these rows; major 2 images get the indicator row alone,
  // through WritePrgIndicator.
  if (FormatMajor(working) != 3 || FormatMinor(working) < 2) return;
  out.BeginSection(section_names::kKeySettings);
  WriteIndicatorRow(working, out);
  const std::string_view sp = SetPointWord(working);
  const std::string_view mv = OutputWord(working);
  struct KeyRow {
    std::string_view group;
    std::string_view word;
    int loop;
    std::size_t offset;
  };
  const KeyRow rows[] = {
      {"Numerical key control", sp, 1, FieldOffset("numeric_key_enable")},
      {"", mv, 1, FieldOffset("numeric_key_enable", 1)},
      {"", sp, 2, FieldOffset("numeric_key_enable", 2)},
      {"", mv, 2, FieldOffset("numeric_key_enable", 3)},
  };
  for (const KeyRow& row : rows) {
    // The word is a string_view with no terminator, so "%.*s" bounds it by its size; loop 1 gives
    // "SP1", or "SV1" when loop_variables is 1.
    const std::string item = FormatText("%.*s%d", static_cast<int>(row.word.size()), row.word.data(), row.loop);
    WriteRow(row.group, item, out, ChoiceOf(choices::kEnable, working, row.offset));
  }
}

void WritePrgIndicator(ByteView working, RowSink& out) {
  // Writes the same indicator row as WriteKeySettings, but for major 2; since the two tests need
  // different majors, an image meets at most one of them.
  if (FormatMajor(working) != 2 || FormatMinor(working) < 2) return;
  out.BeginSection(section_names::kPrgIndicator);
  WriteIndicatorRow(working, out);
}

void WriteCommunication(ByteView working, RowSink& out) {
  const std::uint16_t model = ModelCode(working);
  // Only models 200 and 210 with LCD major 2 or above get the Default gateway row; every other
  // image lists the TCP block without it.
  const bool gateway = (model == 200 || model == 210) && LcdMajor(working) >= 2;
  out.BeginSection(section_names::kCommunication);

  WriteRow("Modbus-RTU", "Node address", out, Decimal(U8(working, FieldOffset("node_address"))));
  WriteRow("", "Transfer rate", out, ChoiceOf(choices::kTransferRate, working, FieldOffset("baud_code")), "bps");
  WriteRow("", "Data bit (8 bit)", out, Decimal(8), "bit");
  WriteRow("", "Parity", out, ChoiceOf(choices::kParity, working, FieldOffset("parity_code")));
  WriteRow("Modbus/TCP", "IP address", out, AddressText(working, FieldOffset("ip_address")));
  WriteRow("", "Subnet mask", out, AddressText(working, FieldOffset("subnet_mask")));
  if (gateway) WriteRow("", "Default gateway", out, AddressText(working, FieldOffset("default_gateway")));
  // The port is read from the image, not written as a constant 502.
  WriteRow("", "Port No. (502 fixed)", out, Decimal(LeU16(working, FieldOffset("tcp_port"))));
  WriteRow("", "Linger time", out, Decimal(LeU16(working, FieldOffset("linger_time"))), "sec");
}

void WriteLanguage(ByteView working, RowSink& out) {
  const int major = FormatMajor(working);
  // Any major above 3 qualifies; major 3 needs minor 1 or more, so 3.0 and every major below 3 get
  // no Language section.
  if (major < 3 || (major == 3 && FormatMinor(working) < 1)) return;
  out.BeginSection(section_names::kLanguage);
  WriteRow("Language", "", out, ChoiceOf(choices::kLanguage, working, FieldOffset("language")));
}

}  // namespace krt::listing
