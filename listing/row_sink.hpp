#pragma once
// The listing as rows: the section writers hand every row to a sink, which
// turns it into CSV text, collects it for a view or feeds a comparison.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace krt::listing {

// Which section of the listing a row belongs to.
namespace section_names {
inline constexpr std::string_view kDisplaySettings = "Display settings";
inline constexpr std::string_view kKeySettings = "Key settings";
inline constexpr std::string_view kPrgIndicator = "PRG mode indicator";
inline constexpr std::string_view kCommunication = "Communication";
inline constexpr std::string_view kLanguage = "Language";
inline constexpr std::string_view kUserParameterTable = "User's parameter table";
}  // namespace section_names

enum class RowKind {
  kSetting,       // group, item, data [, unit]
  kTableColumns,  // the column titles of a table: the group, then the titles
  kTableEntry,    // one entry of a table: its number as the item, then its columns
};

// One row as the writers emit it; the views live until Add returns.
struct RowView {
  std::string_view section;
  std::string_view group;  // carried forward on continuation rows
  std::string_view item;
  std::span<const std::string_view> fields;  // data and, where the row has one, its unit
  bool continuation = false;                 // the listing leaves this row's group blank
  RowKind kind = RowKind::kSetting;
};

// One row with its texts owned.
struct Row {
  std::string section;
  std::string group;
  std::string item;
  std::vector<std::string> fields;
  bool continuation = false;
  RowKind kind = RowKind::kSetting;

  friend bool operator==(const Row&, const Row&) = default;
};

class RowSink {
 public:
  virtual ~RowSink() = default;
  RowSink() = default;
  RowSink(const RowSink&) = delete;
  RowSink& operator=(const RowSink&) = delete;

  // The listing's first line: the model's title and the LCD version it shows.
  virtual void Title(std::string_view title, int lcdMajor, int lcdMinor) = 0;
  virtual void Add(const RowView& row) = 0;

  // Used by the section writers: starts a section, then emits rows whose
  // blank group continues the group before it.
  void BeginSection(std::string_view section);
  void Emit(std::string_view group, std::string_view item, std::span<const std::string_view> fields,
            RowKind kind = RowKind::kSetting);

 private:
  std::string_view section_;
  std::string group_;
};

// The CSV listing, appended to `out` exactly as the export writes it.
class CsvSink final : public RowSink {
 public:
  explicit CsvSink(std::string& out) : out_(out) {}
  void Title(std::string_view title, int lcdMajor, int lcdMinor) override;
  void Add(const RowView& row) override;

 private:
  std::string& out_;
};

// The title and the rows, kept for a view or a comparison.
struct Rows {
  std::string title;
  int lcdMajor = 0;
  int lcdMinor = 0;
  std::vector<Row> rows;
};

class RowCollector final : public RowSink {
 public:
  explicit RowCollector(Rows& out) : out_(out) {}
  void Title(std::string_view title, int lcdMajor, int lcdMinor) override;
  void Add(const RowView& row) override;

 private:
  Rows& out_;
};

// Replays collected rows into another sink.
void Replay(const Rows& rows, RowSink& sink);

}  // namespace krt::listing
