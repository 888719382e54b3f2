// The row sinks: CSV text and the collected rows.

#include "listing/row_sink.hpp"

#include <array>
#include <charconv>

namespace krt::listing {

// Starting a section also clears the remembered group, so the first row of a new section never
// continues a group from the previous section.
void RowSink::BeginSection(std::string_view section) {
  section_ = section;
  group_.clear();
}

void RowSink::Emit(std::string_view group, std::string_view item, std::span<const std::string_view> fields,
                   RowKind kind) {
  // A row continues the previous group only when its own group is blank and a group has been seen
  // since BeginSection. For example, Emit("A", "x", ...) then Emit("", "y", ...) gives the second
  // row group "A" with continuation true, while a blank group on a section's first row stays blank
  // and is not a continuation.
  const bool continuation = group.empty() && !group_.empty();
  if (!continuation) group_.assign(group);
  // section_ is a view, so the section text given to BeginSection must outlive every Emit made
  // under it.
  Add(RowView{section_, group_, item, fields, continuation, kind});
}

void CsvSink::Title(std::string_view title, int lcdMajor, int lcdMinor) {
  out_.append(title);
  out_.append(",LCD Ver. ");
  std::array<char, 16> digits;
  // Sixteen chars always hold an int's decimal text, so ptr marks the end of the digits. Major 2
  // and minor 5 give "title,LCD Ver. 2.5x".
  auto end = std::to_chars(digits.data(), digits.data() + digits.size(), lcdMajor).ptr;
  out_.append(digits.data(), end);
  out_.push_back('.');
  end = std::to_chars(digits.data(), digits.data() + digits.size(), lcdMinor).ptr;
  out_.append(digits.data(), end);
  out_.append("x\n\nGroup,Item,Data\n");
}

void CsvSink::Add(const RowView& row) {
  // A continuation row writes no group text, so its line starts with the comma and leaves the
  // group column blank.
  if (!row.continuation) out_.append(row.group);
  // A table entry's number is the listing's own position, not a column of it.
  if (row.kind != RowKind::kTableEntry) {
    out_.push_back(',');
    out_.append(row.item);
  }
  for (std::string_view field : row.fields) {
    out_.push_back(',');
    out_.append(field);
  }
  out_.push_back('\n');
}

void RowCollector::Title(std::string_view title, int lcdMajor, int lcdMinor) {
  out_.title.assign(title);
  out_.lcdMajor = lcdMajor;
  out_.lcdMinor = lcdMinor;
}

void RowCollector::Add(const RowView& row) {
  Row& kept = out_.rows.emplace_back();
  kept.section.assign(row.section);
  kept.group.assign(row.group);
  kept.item.assign(row.item);
  kept.fields.assign(row.fields.begin(), row.fields.end());
  kept.continuation = row.continuation;
  kept.kind = row.kind;
}

void Replay(const Rows& rows, RowSink& sink) {
  sink.Title(rows.title, rows.lcdMajor, rows.lcdMinor);
  std::vector<std::string_view> fields;
  for (const Row& row : rows.rows) {
    // The views point into the owned strings of the current row, which stay alive through the Add
    // call. The vector is reused to avoid a new allocation per row.
    fields.assign(row.fields.begin(), row.fields.end());
    sink.Add(RowView{row.section, row.group, row.item, fields, row.continuation, row.kind});
  }
}

}  // namespace krt::listing
