/*
 * Builds the helpers that the window tests share. A gtest global environment creates one
 * QApplication before the first test and destroys it after the last. ScriptedUi answers each kind
 * of dialog by popping the front of its own queue, falling back to cancel or No when the queue is
 * empty, and logs every call for the test to inspect. ConfigImage and TrendRecord write big-endian
 * header fields into byte buffers. WindowRig wires a window to a port wrapper, a fixed clock, a
 * settings file and an empty port discovery tree, all inside its temporary folder, and reads the
 * window's controls by id.
 */
#include "app_test_support.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QWidget>
#include <ctime>
#include <filesystem>

#include "image/image_layout.hpp"
#include "trend/trend_record.hpp"

namespace {

// One QApplication for the whole test program, on Qt's offscreen platform
// unless the caller chose another.
class QtEnvironment : public ::testing::Environment {
 public:
  // The platform is set only when the variable is empty, so a caller's own choice wins. It has to
  // be in place before QApplication is constructed, because Qt picks its platform plugin then.
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  // argc and argv are members because QApplication holds on to them for its whole lifetime. name_
  // is a writable array sized for the eight letters plus the terminator.
  int argc_ = 1;
  char name_[9] = "test_app";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

// Registering at static initialisation runs SetUp before any test. gtest takes ownership of the
// environment and deletes it. The pointer is kept only for this side effect.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

namespace krt::test {

// The question is logged with its kind whether or not an answer is queued. An empty queue answers
// No.
bool ScriptedUi::AskYesNo(const app::MessageText& m, app::QuestionKind kind) {
  messages.push_back({Message::kQuestion, m.text, m.informative, m.detailed, kind});
  if (question_answers.empty()) return false;
  const bool yes = question_answers.front();
  question_answers.pop_front();
  return yes;
}

// The dialog's filter and initial name are recorded even when the answer is a cancel.
std::optional<std::string> ScriptedUi::OpenFile(const std::string& filter, const std::string& initialName) {
  open_dialogs.push_back({filter, initialName});
  if (open_answers.empty()) return std::nullopt;
  std::optional<std::string> answer = open_answers.front();
  open_answers.pop_front();
  return answer;
}

// The type shown is recorded first, and the path then comes from SaveFile, so save_dialogs and
// save_answers are shared with the plain save dialog. A cancelled path leaves save_types
// untouched. With no queued type, the type shown is returned.
std::optional<app::UiServices::TypedPath> ScriptedUi::SaveFileOfType(const std::string& filter, int type,
                                                                     const std::string& initialName) {
  save_types_shown.push_back(type);
  std::optional<std::string> path = SaveFile(filter, initialName);
  if (!path) return std::nullopt;
  if (!save_types.empty()) {
    type = save_types.front();
    save_types.pop_front();
  }
  return TypedPath{std::move(*path), type};
}

std::optional<std::string> ScriptedUi::SaveFile(const std::string& filter, const std::string& initialName) {
  save_dialogs.push_back({filter, initialName});
  if (save_answers.empty()) return std::nullopt;
  std::optional<std::string> answer = save_answers.front();
  save_answers.pop_front();
  return answer;
}

// A file counts as existing if it is in the scripted set or on disk. The error_code overload means
// a path that cannot be examined counts as absent instead of throwing. The hook runs after the
// result is fixed, so a test can create the file between the window's check and its write.
bool ScriptedUi::FileExists(const std::string& path) {
  std::error_code ec;
  const bool exists = existing.count(path) != 0 || std::filesystem::exists(path, ec);
  if (after_exists_check) after_exists_check(path);
  return exists;
}

// Any kind other than error, information or choice falls through to the "question: " prefix.
std::vector<std::string> ScriptedUi::Transcript() const {
  std::vector<std::string> lines;
  for (const Message& m : messages) {
    const char* kind = m.kind == Message::kError         ? "error: "
                       : m.kind == Message::kInformation ? "information: "
                       : m.kind == Message::kChoice      ? "choice: "
                                                         : "question: ";
    lines.push_back(kind + m.text);
  }
  return lines;
}

// Choice messages keep the default plain question kind. The choices are recorded even when the
// answer is a cancel.
std::optional<std::size_t> ScriptedUi::AskChoice(const app::MessageText& m, const std::vector<std::string>& choices) {
  messages.push_back({Message::kChoice, m.text, m.informative, m.detailed});
  choices_offered.push_back(choices);
  if (choice_answers.empty()) return std::nullopt;
  const std::optional<std::size_t> answer = choice_answers.front();
  choice_answers.pop_front();
  return answer;
}

// The buffer starts from the default stored image and then has its header overwritten. The header
// length is always 32. The size comes from the format version unless one is given: format 3.2 or
// 2.2 gives 2048 bytes, while 2.1 or 1.9 gives 1024.
Bytes ConfigImage(int modelCode, int major, int minor, int lcdMajor, int lcdMinor, std::size_t size) {
  Bytes image = image::DefaultStoredImage();
  SetBeU32(image, image::kOffMagic, image::kMagic);
  SetBeU16(image, image::kOffHeaderLength, 32);
  SetBeU16(image, image::kOffModelCode, static_cast<std::uint16_t>(modelCode));
  SetBeU16(image, image::kOffFormatMajor, static_cast<std::uint16_t>(major));
  SetBeU16(image, image::kOffFormatMinor, static_cast<std::uint16_t>(minor));
  SetBeU16(image, image::kOffLcdMajor, static_cast<std::uint16_t>(lcdMajor));
  SetBeU16(image, image::kOffLcdMinor, static_cast<std::uint16_t>(lcdMinor));
  const bool shortFormat = major < 2 || (major == 2 && minor < 2);
  image.resize(size != 0 ? size : shortFormat ? 1024 : 2048);
  return image;
}

// The record is zero-filled. An interval of 1, a latest index of 0 and a sample count of 1 make
// slot 0 the only sample, so only its stamp is written.
Bytes TrendRecord(int year, int month, int day, int hour, int minute, int second) {
  namespace lay = trend::layout;
  Bytes record(trend::kRecordSize, 0);
  SetBeU16(record, lay::kTrendInterval, 1);
  SetBeU16(record, lay::kLatestIndex, 0);
  SetBeU16(record, lay::kSampleCount, 1);
  const std::size_t stamp = lay::StampOffset(0);
  SetBeU16(record, stamp + lay::kStampYear, static_cast<std::uint16_t>(year));
  SetBeU16(record, stamp + lay::kStampMonth, static_cast<std::uint16_t>(month));
  SetBeU16(record, stamp + lay::kStampDay, static_cast<std::uint16_t>(day));
  SetBeU16(record, stamp + lay::kStampHour, static_cast<std::uint16_t>(hour));
  SetBeU16(record, stamp + lay::kStampMinute, static_cast<std::uint16_t>(minute));
  SetBeU16(record, stamp + lay::kStampSecond, static_cast<std::uint16_t>(second));
  return record;
}

// A failed save fails the test without stopping it. The image is reloaded from the file, so the
// caller gets what was actually written.
QImage Screenshot(QWidget& window, const std::string& name) {
  const QPixmap pixmap = window.grab();
  const QString folder = QStringLiteral(KRTCFG_BINARY_DIR "/screenshots");
  QDir().mkpath(folder);
  const QString path = folder + QLatin1Char('/') + QString::fromStdString(name);
  EXPECT_TRUE(pixmap.save(path, "PNG")) << path.toStdString();
  return QImage(path);
}

// Empty sys and dev folders let discovery run over real paths and find nothing. has_uart answers
// false for every path.
link::DiscoveryEnv EmptyDiscovery(const TempDir& dir) {
  std::filesystem::create_directories(dir.Path() / "sys");
  std::filesystem::create_directories(dir.Path() / "dev");
  link::DiscoveryEnv env;
  env.sysfs_root = dir.File("sys");
  env.dev_root = dir.File("dev");
  env.has_uart = [](const std::string&) { return false; };
  return env;
}

// A stored port is written before the window is built, so the window sees it at construction. The
// fixed clock makes backup names predictable. Wrapping the port in PortRef lets the window own the
// wrapper while the test keeps the FakePort. The device path is set after construction.
WindowRig::WindowRig(std::optional<int> storedPort, app::ComFactory makeCom) : settings(dir.File("KRTCFG.conf")) {
  if (storedPort) settings.SetInt(kSettingsSection, kPortEntry, *storedPort);
  app::WindowOptions options;
  options.make_com = std::move(makeCom);
  options.discovery = EmptyDiscovery(dir);
  options.backup_folder = dir.File("backups");
  options.now = [] { return std::time_t{1331131106}; };
  window_ = std::make_unique<app::CRTCFGDlg>(ui, settings, std::make_unique<PortRef>(port), std::move(options));
  window_->Com().device_path = "/dev/fake";
}

// window_ is declared last, so it is destroyed first, while the ui, port and settings it refers to
// still exist.
WindowRig::~WindowRig() = default;

// The cast relies on the control for kIdSource being a QLineEdit.
std::string WindowRig::Source() const {
  return static_cast<QLineEdit*>(window_->Control(app::CRTCFGDlg::kIdSource))->text().toStdString();
}
std::string WindowRig::ModelText() const {
  return static_cast<QLabel*>(window_->Control(app::CRTCFGDlg::kIdModelLabel))->text().toStdString();
}
std::string WindowRig::LcdText() const {
  return static_cast<QLabel*>(window_->Control(app::CRTCFGDlg::kIdLcdLabel))->text().toStdString();
}
bool WindowRig::Enabled(int id) const {
  return window_->Control(id)->isEnabled();
}

}  // namespace krt::test
