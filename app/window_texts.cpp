/*
 * Builds the main window's user-visible strings from the version constant, the model table and the
 * shared text and reason tables, and returns them as std::string. Labels, byte counts and reasons
 * go through the translation layer, while the title and the permission hint are built from fixed
 * text.
 */
#include "app/window_texts.hpp"

#include <QCoreApplication>
#include <algorithm>
#include <cctype>

#include "app/language.hpp"
#include "base/model_table.hpp"

namespace krt::app {

using messages::Format;

std::string WindowTitle() {
  return Format("KRTCFG [Ver. %s]", kVersion);
}

std::string ModelName(int modelIndex) {
  return std::string(models::NameOf(modelIndex));
}
std::string DefaultCfgName(int modelIndex) {
  // An unknown index gives a null model, and so an empty name rather than a failure.
  const models::Model* model = models::ByIndex(modelIndex);
  return model != nullptr ? std::string(model->cfg_file_name) : std::string();
}
std::string DefaultCsvName(int modelIndex) {
  const models::Model* model = models::ByIndex(modelIndex);
  return model != nullptr ? std::string(model->csv_file_name) : std::string();
}

// For major 1 and minor 2 this is the translated prefix followed by "1.2x"; the trailing x is
// literal.
std::string LcdVersionLabel(int major, int minor) {
  return Format("%s%d.%dx", TranslatedTextUtf8(TextId::kLcdVersionPrefix).c_str(), major, minor);
}

std::string ModelLabel(int modelIndex) {
  return TranslatedTextUtf8(TextId::kDeviceModelPrefix) + ModelName(modelIndex);
}

// Each reason comes from the shared table for its procedure; only writes also pass the device's
// own error code.
std::string ConfigErrorText(int code) {
  return TranslatedReason(Procedure::kConfigRead, code);
}
std::string WriteErrorText(int code, int deviceError) {
  return TranslatedReason(Procedure::kConfigWrite, code, deviceError);
}
std::string TrendReadErrorText(int code) {
  return TranslatedReason(Procedure::kTrendRead, code);
}
std::string TrendWriteErrorText(int code) {
  return TranslatedReason(Procedure::kTrendWrite, code);
}

std::string CsvTypesFilter() {
  // Each text once, so that lupdate finds it.
  const QString shiftJis = QCoreApplication::translate("krtcfg", "CSV, Shift-JIS (*.csv)");
  const QString utf8 = QCoreApplication::translate("krtcfg", "CSV, UTF-8 (*.csv)");
  // Descriptions and patterns alternate, separated by '|', and the list ends with '||', giving two
  // entries: Shift-JIS first, then UTF-8.
  return shiftJis.toStdString() + "|*.csv|" + utf8.toStdString() + "|*.csv||";
}

std::string UnlistedBytesText(std::size_t bytes) {
  // Only exactly 1 picks the singular text. Any other count, 0 included, fills %1 in the plural
  // text, so 0 gives "0 bytes differ ...". The two functions that follow choose the same way.
  const QString text =
      bytes == 1 ? QCoreApplication::translate(
                       "krtcfg", "1 byte differs outside the listing (header, communication block, reserved bytes).")
                 : QCoreApplication::translate(
                       "krtcfg", "%1 bytes differ outside the listing (header, communication block, reserved bytes).")
                       .arg(bytes);
  return text.toStdString();
}

std::string HiddenBytesText(std::size_t bytes) {
  const QString text = bytes == 1
                           ? QCoreApplication::translate("krtcfg",
                                                         "1 byte of settings differs where the listing shows the same "
                                                         "value.")
                           : QCoreApplication::translate("krtcfg",
                                                         "%1 bytes of settings differ where the listing shows the "
                                                         "same values.")
                                 .arg(bytes);
  return text.toStdString();
}

std::string UnloadedBytesText(std::size_t bytes) {
  const QString text = bytes == 1
                           ? QCoreApplication::translate(
                                 "krtcfg", "1 byte differs that the tool does not load (a download never sends it).")
                           : QCoreApplication::translate(
                                 "krtcfg", "%1 bytes differ that the tool does not load (a download never sends them).")
                                 .arg(bytes);
  return text.toStdString();
}

bool IsPermissionProblem(std::string_view portError) {
  std::string lower(portError);
  // Lowercasing through unsigned char keeps std::tolower defined for bytes above 127, and lets
  // both "Permission denied" and "permission denied" match.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("permission") != std::string::npos;
}

std::string PermissionHint() {
  // Returned untranslated, unlike the reason texts, with the usermod command given word for word.
  return "You may not use this serial port: your user is not in the \"dialout\" group. "
         "Add yourself to it with\n"
         "    sudo usermod -aG dialout $USER\n"
         "then log out and log in again.";
}

}  // namespace krt::app
