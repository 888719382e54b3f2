#pragma once
// Helpers for the window's tests: scripted dialogs, a port that forwards to
// a fake kept by the test, and configuration images and trend records built
// from their documented header fields.

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/rtcfg_dlg.hpp"
#include "app/ui_services.hpp"
#include "base/bytes.hpp"
#include "base/settings.hpp"
#include "link/port.hpp"
#include "link/port_discovery.hpp"
#include "link/rt_com.hpp"
#include "support/fake_port.hpp"
#include "support/temp_dir.hpp"

namespace krt::test {

// Answers the window's dialogs from queues and records every call.
class ScriptedUi : public app::UiServices {
 public:
  struct Message {
    enum Kind { kError, kInformation, kQuestion, kChoice } kind;
    std::string text;
    std::string informative;
    std::string detailed;
    app::QuestionKind question = app::QuestionKind::kPlain;
  };
  struct FileDialog {
    std::string filter;
    std::string initial_name;
  };

  // Answers, taken in order; an empty queue cancels or answers No.
  std::deque<std::optional<std::string>> open_answers;
  std::deque<std::optional<std::string>> save_answers;
  std::deque<bool> question_answers;
  // Files that exist beside the real file system (looked at too).
  std::set<std::string> existing;
  // Runs after each exists check: another program acting meanwhile.
  std::function<void(const std::string&)> after_exists_check;

  std::vector<Message> messages;
  std::vector<FileDialog> open_dialogs;
  std::vector<FileDialog> save_dialogs;

  void ShowError(const app::MessageText& m) override {
    messages.push_back({Message::kError, m.text, m.informative, m.detailed});
  }
  void ShowInformation(const app::MessageText& m) override {
    messages.push_back({Message::kInformation, m.text, m.informative, m.detailed});
  }
  bool AskYesNo(const app::MessageText& m, app::QuestionKind kind) override;
  std::optional<std::string> OpenFile(const std::string& filter, const std::string& initialName) override;
  std::optional<std::string> SaveFile(const std::string& filter, const std::string& initialName) override;
  bool FileExists(const std::string& path) override;
  // The save dialog with file types: records the type shown first, answers
  // the path from save_answers and the type from save_types (empty: the
  // type shown).
  std::optional<TypedPath> SaveFileOfType(const std::string& filter, int type, const std::string& initialName) override;
  std::deque<int> save_types;
  std::vector<int> save_types_shown;
  void SetStartFolder(const std::string& folder) override { start_folders.push_back(folder); }
  // The start folder set before each dialog.
  std::vector<std::string> start_folders;

  // "error: <text>" / "information: <text>" / "question: <text>" / "choice: <text>", one per message.
  std::vector<std::string> Transcript() const;

  // Questions answered by a choice: the answers, taken in order (an empty
  // queue cancels), and the choices each one offered.
  std::deque<std::optional<std::size_t>> choice_answers;
  std::vector<std::vector<std::string>> choices_offered;
  std::optional<std::size_t> AskChoice(const app::MessageText& m, const std::vector<std::string>& choices) override;

  // Information messages with a button beside OK: the answers, taken in
  // order (an empty queue presses OK), and the button each one offered.
  std::deque<bool> offer_answers;
  std::vector<std::string> buttons_offered;
  bool ShowInformationOffering(const app::MessageText& m, const std::string& button) override {
    messages.push_back({Message::kInformation, m.text, m.informative, m.detailed});
    buttons_offered.push_back(button);
    if (offer_answers.empty()) return false;
    const bool pressed = offer_answers.front();
    offer_answers.pop_front();
    return pressed;
  }
};

// A port the window may own while the fake behind it belongs to the test.
class PortRef : public link::Port {
 public:
  explicit PortRef(link::Port& port) : port_(port) {}
  int Open(const std::string& device, int baudRate) override { return port_.Open(device, baudRate); }
  bool IsOpen() const override { return port_.IsOpen(); }
  void Close() override { port_.Close(); }
  void PurgeQueues(link::Purge which) override { port_.PurgeQueues(which); }
  int QueuedCount() override { return port_.QueuedCount(); }
  bool Read(std::uint8_t* buffer, std::size_t n) override { return port_.Read(buffer, n); }
  bool Write(std::span<const std::uint8_t> bytes) override { return port_.Write(bytes); }
  void Flush() override { port_.Flush(); }
  void Sleep(int milliseconds) override { port_.Sleep(milliseconds); }
  void WaitForInput(int milliseconds) override { port_.WaitForInput(milliseconds); }
  std::int64_t NowMs() override { return port_.NowMs(); }
  std::string LastError() const override { return port_.LastError(); }
  link::PortFailure LastFailure() const override { return port_.LastFailure(); }

 private:
  link::Port& port_;
};

// A stored-order configuration image with the given header; its length is
// the one its format version calls for unless `size` says otherwise.
Bytes ConfigImage(int modelCode, int major, int minor, int lcdMajor = 1, int lcdMinor = 20, std::size_t size = 0);

// A 13034-byte short-trend record holding one sample stamped at the given time.
Bytes TrendRecord(int year, int month, int day, int hour, int minute, int second);

// A port discovery tree in `dir` with no ports in it.
link::DiscoveryEnv EmptyDiscovery(const TempDir& dir);

// One window on a fake device, with its own settings file and an empty
// port discovery tree.
class WindowRig {
 public:
  explicit WindowRig(std::optional<int> storedPort = std::nullopt, app::ComFactory makeCom = {});
  ~WindowRig();

  app::CRTCFGDlg& Window() { return *window_; }
  std::string Source() const;
  std::string ModelText() const;
  std::string LcdText() const;
  bool Enabled(int id) const;

  TempDir dir;
  SettingsStore settings;
  FakePort port;
  FakeDevice device{port};
  ScriptedUi ui;

 private:
  std::unique_ptr<app::CRTCFGDlg> window_;
};

// Acts on the next modal dialog as soon as it is up; a dialog opened while
// `action` runs is left alone.
// Holds a configuration upload until the window's cancel flag is raised.
class BlockingCom : public link::RTCom {
 public:
  using RTCom::RTCom;
  int ReadConfig(Bytes&) override {
    thread = std::this_thread::get_id();
    flag->wait(0);
    return link::kComFailed;
  }
  const link::CancelFlag* flag = nullptr;
  std::thread::id thread;
};

// Draws a window as a user sees it into the build folder's screenshots/, for README.
QImage Screenshot(QWidget& window, const std::string& name);

class OnNextModal {
 public:
  explicit OnNextModal(std::function<void(QWidget*)> action) : action_(std::move(action)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || !modal->isVisible()) return;
      timer_.stop();
      seen_ = modal;
      action_(modal);
    });
    timer_.start(1);
  }
  bool Seen() const { return seen_ != nullptr; }

 private:
  std::function<void(QWidget*)> action_;
  QTimer timer_;
  QWidget* seen_ = nullptr;
};

}  // namespace krt::test
