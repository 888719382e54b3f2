// show and diff: the configuration as the listing's rows, for people and scripts.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/atomic_file.hpp"
#include "base/bytes.hpp"
#include "base/model_table.hpp"
#include "base/shift_jis.hpp"
#include "cli/json_writer.hpp"
#include "cli/session.hpp"
#include "image/image_layout.hpp"
#include "listing/compare.hpp"
#include "listing/row_sink.hpp"
#include "store/config_db.hpp"
#include "store/config_io.hpp"
#include "store/image_compare.hpp"

namespace krt::cli {

namespace {

// Shown for a row that one side of a comparison does not have.
constexpr std::string_view kNoRow = "(none)";

// Terminal columns a UTF-8 text takes: wide East Asian characters take two.
std::size_t DisplayWidth(std::string_view utf8) {
  // Each UTF-8 sequence is decoded to its code point, which is then checked against the wide
  // ranges. Example: "日" is E6 97 A5, so the length is 3. The lead gives 0xE6 & 0x0F = 0x06, then
  // (0x06 << 6) | 0x17 = 0x197, then (0x197 << 6) | 0x25 = 0x65E5. That lies in 0x2E80–0xA4CF, so
  // it counts two columns.
  std::size_t width = 0;
  for (std::size_t k = 0; k < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[k]);
    // The length comes from the lead byte alone: one below 0x80, two below 0xE0, three below 0xF0,
    // else four; continuation bytes are not checked.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::uint32_t code = lead;
    // A sequence cut off by the end of the text keeps the lead byte as its code, and the loop then
    // steps past the end and stops.
    if (length > 1 && k + length <= utf8.size()) {
      // 0xFF >> (length + 1) keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three,
      // 0x07 for four.
      code = lead & (0xFFu >> (length + 1));
      for (std::size_t j = 1; j < length; ++j) code = (code << 6) | (static_cast<unsigned char>(utf8[k + j]) & 0x3Fu);
    }
    // Half-width katakana takes one column, even though it sits in the same block as the
    // full-width forms.
    const bool halfWidthKana = code >= 0xFF61 && code <= 0xFF9F;
    const bool wide = !halfWidthKana && ((code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
                                         (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                                         (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
                                         (code >= 0xFFE0 && code <= 0xFFE6));
    // Every other code point, control characters included, counts as one column.
    width += wide ? 2 : 1;
    k += length;
  }
  return width;
}

// Pads by display width rather than byte count, so columns of Japanese text line up; a text wider
// than `width` is returned whole, not cut.
std::string Padded(const std::string& utf8, std::size_t width) {
  const std::size_t used = DisplayWidth(utf8);
  return utf8 + std::string(width > used ? width - used : 0, ' ');
}

}  // namespace

// A source other than kDeviceSource is read as a configuration file; the device source uploads
// through `com` instead. The result is kExitOk or the failure's exit code, and `db` holds the
// configuration only on success.
int Session::LoadSource(const std::string& source, ConfigDB& db) {
  link::RTCom com(*env_.port, Resolver());  // a file read never opens it
  ConfigReader reader(db, com);
  if (source != kDeviceSource) {
    // A negative count means the read failed, and the reader keeps the details of the problem.
    const int read = reader.ReadCfgFile(InputPath(source));
    if (read < 0) {
      const int code = FileFailure(Procedure::kConfigRead, read, reader.LastFileProblem());
      // Read whole but refused: diff has two sources, so say which.
      if (reader.LastFileProblem().path.empty()) report_.Detail("File: " + InputPath(source));
      return code;
    }
    return kExitOk;
  }
  return UploadConfig(com, reader);
}

// Loads the one source and prints it in one of three forms, checked in this order: CSV export
// bytes, JSON, or an aligned table for a terminal.
int Session::Show() {
  ConfigDB db;
  const int loaded = LoadSource(options_.arguments[0], db);
  if (loaded != kExitOk) return loaded;
  // The data is the output: no completion lines beside it.
  printed_own_json_ = true;

  if (options_.csv) {
    std::string text;
    // An empty listing is reported as a write failure, just like a failed one.
    if (db.WriteListing(text) < 0 || text.empty()) return report_.Failure(Procedure::kConfigWrite, kWriteNothing);
    // The bytes an export writes: Shift-JIS, CR LF.
    const std::string bytes = ToCrLf(text);
    env_.out->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    env_.out->flush();
    return kExitOk;
  }

  // Rows and facts are built only for the JSON and table forms, since the CSV form returns before
  // this.
  const listing::Rows rows = ListingRows(db);
  const ImageFacts facts = FactsOf(db);
  if (options_.json) {
    JsonWriter json;
    json.BeginObject()
        .Key("model")
        .String(std::string(models::NameOf(db.GetModelIndex())))
        .Key("format_version")
        .String(facts.format)
        .Key("lcd_version")
        .String(facts.lcd)
        .Key("rows")
        .BeginArray();
    // Each row's group and item get a `_bytes` sibling member only when their bytes are not wholly
    // Shift-JIS; data does the same per field.
    for (const listing::Row& row : rows.rows) {
      json.BeginObject()
          .Key("section")
          .String(row.section)
          .DeviceTextMember("group", row.group)
          .DeviceTextMember("item", row.item)
          .DeviceTextsMember("data", row.fields)
          .EndObject();
    }
    json.EndArray().EndObject();
    *env_.out << json.Text() << '\n' << std::flush;
    return kExitOk;
  }

  struct Line {
    std::string section, group, item, data;
  };
  std::vector<Line> lines;
  // The widths start at the header words, so a listing of short names still fits "Group" and
  // "Item".
  std::size_t groupWidth = DisplayWidth("Group");
  std::size_t itemWidth = DisplayWidth("Item");
  for (const listing::Row& row : rows.rows) {
    // A continuation row leaves the group blank, so a group's name appears only on its first row.
    Line line{row.section, row.continuation ? std::string() : ShiftJisForDisplay(row.group),
              ShiftJisForDisplay(row.item), listing::JoinedFields(row.fields)};
    groupWidth = std::max(groupWidth, DisplayWidth(line.group));
    itemWidth = std::max(itemWidth, DisplayWidth(line.item));
    lines.push_back(std::move(line));
  }
  std::ostream& out = *env_.out;
  out << ShiftJisForDisplay(rows.title) << '\n'
      << "Model: " << models::NameOf(db.GetModelIndex()) << "  Format Ver.: " << facts.format
      << "  LCD Ver.: " << facts.lcd << '\n';
  std::string section;
  for (const Line& line : lines) {
    // The first line always opens a section heading, even when its section equals the empty
    // initial value; after that, a heading appears only when the section changes.
    if (line.section != section || &line == &lines.front()) {
      section = line.section;
      out << "\n[" << section << "]\n"
          << Padded("Group", groupWidth) << "  " << Padded("Item", itemWidth) << "  Data\n";
    }
    std::string text = Padded(line.group, groupWidth) + "  " + Padded(line.item, itemWidth) + "  " + line.data;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out << text << '\n';
  }
  out << std::flush;
  return kExitOk;
}

// The old side is loaded before the new; the first failure ends the command with that side's code,
// and nothing is compared.
int Session::Diff() {
  const std::string& oldSource = options_.arguments[0];
  const std::string& newSource = options_.arguments[1];
  // Standard input can be consumed only once, so it may name at most one side.
  if (oldSource == kStandardStream && newSource == kStandardStream)
    return report_.Usage("diff reads standard input for one side only");
  ConfigDB oldDb;
  int loaded = LoadSource(oldSource, oldDb);
  if (loaded != kExitOk) return loaded;
  ConfigDB newDb;
  loaded = LoadSource(newSource, newDb);
  if (loaded != kExitOk) return loaded;
  printed_own_json_ = true;

  const ImageComparison comparison = CompareConfigs(oldDb, newDb);
  const std::string oldModel(models::NameOf(comparison.old_model));
  const std::string newModel(models::NameOf(comparison.new_model));

  return ReportDifferences({oldSource, oldModel}, {newSource, newModel}, comparison);
}

std::string DifferenceLine(const listing::Difference& d) {
  return listing::DifferenceLine(d, kNoRow);
}

// The count picks singular or plural: 1 gives "1 byte differs outside…", 3 gives "3 bytes differ
// outside…".
std::string UnlistedBytesLine(std::size_t otherBytes) {
  return std::to_string(otherBytes) + (otherBytes == 1 ? " byte differs" : " bytes differ") +
         " outside the listing (header, communication block, reserved bytes)";
}

// The wording is singular or plural to match the count, as in the line above.
std::string HiddenBytesLine(std::size_t hiddenBytes) {
  return hiddenBytes == 1
             ? "1 byte of settings differs where the listing shows the same value"
             : std::to_string(hiddenBytes) + " bytes of settings differ where the listing shows the same values";
}

// The wording is singular or plural to match the count, as in the lines above.
std::string UnloadedBytesLine(std::size_t unloadedBytes) {
  return unloadedBytes == 1 ? "1 byte differs that the tool does not load (a download never sends it)"
                            : std::to_string(unloadedBytes) +
                                  " bytes differ that the tool does not load (a download never sends them)";
}

// Writes the comparison as JSON or as text lines. The exit code is kExitOk only when the images
// compare equal and the model names match; otherwise it is kExitDiffers, for both output forms.
int Session::ReportDifferences(const CompareSide& oldSide, const CompareSide& newSide,
                               const ImageComparison& comparison) {
  const std::vector<listing::Difference>& differences = comparison.differences;
  const std::size_t otherBytes = comparison.other_bytes;
  printed_own_json_ = true;
  const std::string& oldSource = oldSide.source;
  const std::string& oldModel = oldSide.model;
  const std::string& newSource = newSide.source;
  const std::string& newModel = newSide.model;
  // A dry run names the file's model, which the merge into the device's image does not keep.
  const bool equal = comparison.Equal() && oldModel == newModel;
  const int code = equal ? kExitOk : kExitDiffers;

  if (options_.json) {
    JsonWriter json;
    json.BeginObject()
        .Key("old")
        .BeginObject()
        .Key("source")
        .String(oldSource)
        .Key("model")
        .String(oldModel)
        .EndObject()
        .Key("new")
        .BeginObject()
        .Key("source")
        .String(newSource)
        .Key("model")
        .String(newModel)
        .EndObject()
        .Key("equal")
        .Bool(equal)
        .Key("differences")
        .BeginArray();
    for (const listing::Difference& d : differences) {
      json.BeginObject()
          .Key("section")
          .String(d.section)
          .DeviceTextMember("group", d.group)
          .DeviceTextMember("item", d.item);
      // A side that does not have the row is written as a null member instead of an array, so both
      // keys are always present.
      for (const auto& [key, fields] : {std::pair{"old", &d.oldFields}, std::pair{"new", &d.newFields}}) {
        if (*fields) {
          json.DeviceTextsMember(key, **fields);
        } else {
          json.Key(key).Null();
        }
      }
      json.EndObject();
    }
    // The other and hidden counts are always written, zero included.
    json.EndArray()
        .Key("other_bytes_differing")
        .Int(static_cast<std::int64_t>(otherBytes))
        .Key("hidden_bytes_differing")
        .Int(static_cast<std::int64_t>(comparison.hidden_bytes));
    // Beside the counts above, as the line beside theirs: only when there are such bytes.
    if (comparison.unloaded_bytes > 0)
      json.Key("unloaded_bytes_differing").Int(static_cast<std::int64_t>(comparison.unloaded_bytes));
    json.EndObject();
    *env_.out << json.Text() << '\n' << std::flush;
    return code;
  }

  std::ostream& out = *env_.out;
  // In text form, the model line appears only when the names differ.
  if (oldModel != newModel) out << "The models differ: " << oldModel << " -> " << newModel << '\n';
  for (const listing::Difference& d : differences) out << DifferenceLine(d) << '\n';
  if (comparison.hidden_bytes > 0) out << HiddenBytesLine(comparison.hidden_bytes) << '\n';
  // The unlisted-bytes line is printed even when the count is zero, unlike the hidden and unloaded
  // lines around it.
  out << UnlistedBytesLine(otherBytes) << '\n';
  if (comparison.unloaded_bytes > 0) out << UnloadedBytesLine(comparison.unloaded_bytes) << '\n';
  out << std::flush;
  return code;
}

}  // namespace krt::cli
