// The main window on a fake device: start state, every command's messages,
// the view after loads, the progress dialog and the port setting.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "app/com_dlg.hpp"
#include "app/device_task.hpp"
#include "app/dialog_units.hpp"
#include "app/rtcfg_dlg.hpp"
#include "app/window_texts.hpp"
#include "app_test_support.hpp"
#include "base/shift_jis.hpp"
#include "link/posix_port.hpp"

namespace krt::test {
namespace {

using app::CRTCFGDlg;
using Strings = std::vector<std::string>;

// The two file types of a CSV file's save dialog.
constexpr const char* kCsvTypes = "CSV, Shift-JIS (*.csv)|*.csv|CSV, UTF-8 (*.csv)|*.csv||";

// An image the fake device serves: RT610X, format 3.2, LCD 1.2x.
Bytes Rt610xImage() {
  return ConfigImage(6200, 3, 2, 1, 25);
}

// Loads the RT610X image through a successful upload, with the fake device's type code set to 40,
// and checks the single "Reading completed" message. It then clears the messages, so a caller's
// later transcript holds only what its own commands produce.
void LoadFromDevice(WindowRig& rig) {
  rig.device.type_code = 40;
  rig.device.config = Rt610xImage();
  rig.Window().OnUploadFromDevice();
  ASSERT_EQ(rig.ui.Transcript(), Strings{"information: Reading completed"});
  rig.ui.messages.clear();
}

// Checks the window as it opens, before any load. It covers the title, icon, empty labels, every
// button's text and enabled state, the group titles, the source field and the first focus.
TEST(MainWindow, StartState) {
  WindowRig rig;
  CRTCFGDlg& w = rig.Window();
  w.show();

  EXPECT_EQ(w.windowTitle().toStdString(), "KRTCFG [Ver. 1.80.02]");
  EXPECT_FALSE(w.windowIcon().isNull());
  EXPECT_EQ(rig.Source(), "No data");
  EXPECT_EQ(rig.ModelText(), "Device Model : ");
  EXPECT_EQ(rig.LcdText(), "LCD Ver. : ");
  EXPECT_FALSE(rig.Enabled(CRTCFGDlg::kIdModelLabel));
  EXPECT_FALSE(rig.Enabled(CRTCFGDlg::kIdLcdLabel));

  // One row per button, ids 1001 to 1008. Download, Write to CFG file and Export to CSV (1003 to
  // 1005) need loaded data, so they alone start disabled.
  const struct {
    int id;
    const char* text;
    bool enabled;
  } buttons[] = {
      {1001, "Upload from device", true}, {1002, "Read CFG file", true},  {1003, "Download to device", false},
      {1004, "Write to CFG file", false}, {1005, "Export to CSV", false}, {1006, "Upload and export to CSV", true},
      {1007, "Port setting", true},       {1008, "Finish", true},
  };
  // SCOPED_TRACE tags any failure with the button id. The ASSERT_NE ends the test before a missing
  // button is dereferenced.
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.id);
    ASSERT_NE(w.Button(b.id), nullptr);
    EXPECT_EQ(w.Button(b.id)->text().toStdString(), b.text);
    EXPECT_EQ(w.Button(b.id)->isEnabled(), b.enabled);
  }
  EXPECT_EQ(static_cast<QGroupBox*>(w.Control(1009))->title().toStdString(), "Configuration");
  EXPECT_EQ(static_cast<QGroupBox*>(w.Control(1011))->title().toStdString(), "Short trend data");

  // The source field only displays where the data came from. It is read-only, centred, framed and
  // skipped by Tab. Its tooltip stays empty until a file is read, and then holds the file's full
  // path.
  auto* source = static_cast<QLineEdit*>(w.Control(CRTCFGDlg::kIdSource));
  EXPECT_TRUE(source->isReadOnly());
  EXPECT_TRUE(source->alignment() & Qt::AlignHCenter);
  EXPECT_TRUE(source->hasFrame());
  EXPECT_FALSE(source->focusPolicy() & Qt::TabFocus);
  EXPECT_TRUE(source->toolTip().isEmpty());

  // Focus and the default button both start on Upload from device, so Enter on a fresh window
  // starts an upload.
  EXPECT_EQ(w.focusWidget(), w.Button(1001));
  EXPECT_TRUE(w.Button(1001)->isDefault());
}

// Expected geometry is given in dialog units and converted with a DialogUnits built from the
// window's own font. The pixel values therefore follow whatever font the platform supplies.
TEST(MainWindow, LayoutFollowsDialogUnits) {
  WindowRig rig;
  CRTCFGDlg& w = rig.Window();
  const app::DialogUnits du(w.font());
  // Equal minimum and maximum sizes mean the window cannot be resized.
  EXPECT_EQ(w.minimumSize(), w.maximumSize());
  EXPECT_EQ(w.size(), du.Size(175, 330));
  // Each row is a control id followed by x, y, width and height in dialog units, the same four
  // values passed to du.Rect below.
  const struct {
    int id, x, y, width, height;
  } rects[] = {
      {1009, 12, 1, 150, 185},  {1012, 24, 12, 126, 12},  {1010, 24, 30, 126, 8},   {1013, 24, 45, 126, 8},
      {1001, 24, 60, 126, 18},  {1002, 24, 84, 126, 18},  {1003, 24, 108, 126, 18}, {1004, 24, 132, 126, 18},
      {1005, 24, 156, 126, 18}, {1011, 12, 193, 150, 36}, {1006, 24, 204, 126, 18}, {1007, 18, 234, 48, 16},
      {1008, 108, 234, 48, 16}, {1014, 12, 262, 150, 60}, {1015, 24, 273, 126, 18}, {1016, 24, 297, 61, 18},
      {1017, 89, 297, 61, 18},
  };
  for (const auto& r : rects) {
    SCOPED_TRACE(r.id);
    EXPECT_EQ(w.Control(r.id)->geometry(), du.Rect(r.x, r.y, r.width, r.height));
  }
}

// Walks the focus chain from Port setting (1007) and records the ids of widgets that take Tab
// focus. Each widget's object name holds its control id as decimal text.
TEST(MainWindow, TabOrder) {
  WindowRig rig;
  CRTCFGDlg& w = rig.Window();
  std::vector<int> order;
  QWidget* start = w.Control(1007);
  QWidget* next = start;
  do {
    if (next->focusPolicy() & Qt::TabFocus) order.push_back(next->objectName().toInt());
    next = next->nextInFocusChain();
  } while (next != start && order.size() < 20);
  // Starting at 1007, the order runs Port setting, Finish, then the buttons from the top, then
  // 1015 to 1017, and wraps back to 1007.
  EXPECT_EQ(order, (std::vector<int>{1007, 1008, 1001, 1002, 1003, 1004, 1005, 1006, 1015, 1016, 1017}));
}

TEST(MainWindow, UploadShowsTheDevicesConfiguration) {
  WindowRig rig;
  LoadFromDevice(rig);
  EXPECT_EQ(rig.Source(), "Uploaded from device");
  EXPECT_EQ(rig.ModelText(), "Device Model : RT610X");
  EXPECT_EQ(rig.LcdText(), "LCD Ver. : 1.2x");
  EXPECT_TRUE(rig.Enabled(CRTCFGDlg::kIdModelLabel));
  EXPECT_TRUE(rig.Enabled(CRTCFGDlg::kIdLcdLabel));
  for (int id : {1003, 1004, 1005}) EXPECT_TRUE(rig.Enabled(id)) << id;
  // The last request the fake device received must be the configuration read, "G CONFIG".
  EXPECT_EQ(rig.device.requests.back(), "G CONFIG");
}

// One row of the upload failure table. arrange breaks one thing on a rig that is otherwise good;
// message is the box's two-line text; informative is compared whole.
struct UploadFailure {
  const char* name;
  std::function<void(WindowRig&)> arrange;
  std::string message;
  std::string informative;  // the reason beneath the two lines
};

// Each case gets a fresh rig, so one case's broken port or device cannot leak into the next.
TEST(MainWindow, UploadFailuresLeaveNoData) {
  const UploadFailure cases[] = {
      {"port missing", [](WindowRig& r) { r.port.FailOpen("/dev/fake: No such file or directory"); },
       "Failed to read\nFailed to initialize COM port", "/dev/fake: No such file or directory"},
      // The device file's group cannot be seen here, so no group hint.
      {"port forbidden",
       [](WindowRig& r) { r.port.FailOpen("/dev/fake: Permission denied", link::PortFailure::kPermission); },
       "Failed to read\nFailed to initialize COM port", "/dev/fake: Permission denied"},
      {"port busy",
       [](WindowRig& r) {
         // The busy port's reason reaches the informative text word for word, as the expected
         // value in this row shows.
         r.port.FailOpen("/dev/fake: the port is in use by ModemManager (pid 812)", link::PortFailure::kBusy);
       },
       "Failed to read\nFailed to initialize COM port", "/dev/fake: the port is in use by ModemManager (pid 812)"},
      {"silent device", [](WindowRig& r) { r.device.silent = true; }, "Failed to read\nFailed to communicate",
       "no answer from the device on /dev/fake\nCheck that the device is switched on and connected to this port, and "
       "check the cable or USB adapter.\nPort setting lists the ports present."},
      // What the device's image holds instead of a configuration.
      {"unknown model", [](WindowRig& r) { r.device.config = ConfigImage(5200, 3, 2); },
       "Failed to read\nIllegal data (Error code: 01)", "The device's configuration: unknown model code 5200"},
      {"wrong size", [](WindowRig& r) { r.device.config = ConfigImage(6200, 3, 2, 1, 0, 1024); },
       "Failed to read\nIllegal data (Error code: 02)",
       "The device's configuration: 1024 bytes, but a configuration of the RT610X in format 3.2 is 2048 bytes"},
      {"no configuration", [](WindowRig& r) { r.device.config = Bytes(2048, 0); },
       "Failed to read\nIllegal data (Error code: 02)",
       "The device's configuration: no configuration mark at its start"},
  };
  for (const UploadFailure& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRig rig;
    // A working device is set up first; arrange then overrides only the part the case is about.
    rig.device.type_code = 40;
    rig.device.config = Rt610xImage();
    c.arrange(rig);
    rig.Window().OnUploadFromDevice();
    // Transcript entries are the message kind, ": " and the text, so exactly one error is
    // expected.
    EXPECT_EQ(rig.ui.Transcript(), Strings{"error: " + c.message});
    ASSERT_FALSE(rig.ui.messages.empty());
    EXPECT_EQ(rig.ui.messages.back().informative, c.informative);
    // A failed upload leaves the view at "No data" and Download disabled.
    EXPECT_EQ(rig.Source(), "No data");
    EXPECT_FALSE(rig.Enabled(1003));
  }
}

// Every failed exchange says beneath its two lines what went wrong on the
// line, whichever command met it.
TEST(MainWindow, EveryFailedExchangeSaysWhy) {
  // Selects which command handler a case runs.
  enum class Command { kUpload, kDownload, kTrend };
  // The device stays silent while every byte the window writes is fed straight back to it, so the
  // window reads its own frames. The lambda holds a reference to the rig it is stored in.
  const auto loopBack = [](WindowRig& r) {
    r.device.silent = true;
    r.port.after_write = [&r](ByteView bytes) { r.port.Deliver(bytes); };
  };
  // Expected first line of the informative text for all three loop-back cases.
  const std::string echo =
      "the port /dev/fake returns what was sent to it (a loop-back plug, or a device in another mode, is on it)";
  const struct {
    const char* name;
    Command command;
    std::function<void(WindowRig&)> arrange;
    std::string informative;
  } cases[] = {
      {"loop-back, upload", Command::kUpload, loopBack, echo},
      {"loop-back, download", Command::kDownload, loopBack, echo},
      {"loop-back, short trend", Command::kTrend, loopBack, echo},
      {"silent, upload", Command::kUpload, [](WindowRig& r) { r.device.silent = true; },
       "no answer from the device on /dev/fake"},
      {"blocks refused, upload", Command::kUpload, [](WindowRig& r) { r.device.nak_next_blocks = 1000; },
       "the device on /dev/fake refused a block three times"},
      {"blocks refused, download", Command::kDownload, [](WindowRig& r) { r.device.nak_next_blocks = 1000; },
       "the device on /dev/fake refused a block three times"},
      {"error frame, upload", Command::kUpload, [](WindowRig& r) { r.device.error_frame = true; },
       "the device on /dev/fake answered with an error block instead of data"},
      {"error frame, short trend", Command::kTrend, [](WindowRig& r) { r.device.error_frame = true; },
       "the device on /dev/fake answered with an error block instead of data"},
      {"gone, upload", Command::kUpload, [](WindowRig& r) { r.port.SetGone(true); },
       "the line to the device on /dev/fake was lost (the device or its adapter went away)"},
      {"gone, download", Command::kDownload, [](WindowRig& r) { r.port.SetGone(true); },
       "the line to the device on /dev/fake was lost (the device or its adapter went away)"},
      {"short status, short trend", Command::kTrend, [](WindowRig& r) { r.device.status_length = 2; },
       "the status reply of the device on /dev/fake is too short"},
      {"type without downloads", Command::kDownload, [](WindowRig& r) { r.device.type_code = 30; },
       "the device on /dev/fake does not take a configuration download"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRig rig;
    // A trend record is present so the short trend cases fail only because of arrange.
    rig.device.trend = TrendRecord(2012, 3, 7, 14, 38, 26);
    // A download needs a loaded configuration, so it is loaded while the device still works. The
    // next two lines restore the type and image, which the download reads again before arrange
    // breaks the device.
    if (c.command == Command::kDownload) LoadFromDevice(rig);
    rig.device.type_code = 40;
    rig.device.config = Rt610xImage();
    c.arrange(rig);
    switch (c.command) {
      case Command::kUpload:
        rig.Window().OnUploadFromDevice();
        break;
      case Command::kDownload:
        // Yes to the download question, so the download actually runs.
        rig.ui.question_answers = {true};
        rig.Window().OnDownloadToDevice();
        break;
      case Command::kTrend:
        rig.Window().OnUploadTrend();
        break;
    }
    ASSERT_FALSE(rig.ui.messages.empty());
    // Download failures say "Failed to write" and the other commands "Failed to read". The second
    // line is the same for all of them.
    EXPECT_EQ(rig.ui.Transcript().back(), c.command == Command::kDownload
                                              ? "error: Failed to write\nFailed to communicate"
                                              : "error: Failed to read\nFailed to communicate");
    // What went wrong comes first; a backup made before it is named after it.
    const std::string informative = rig.ui.messages.back().informative;
    // Only the first line is compared. If no newline is present, find returns npos and substr
    // keeps the whole string.
    EXPECT_EQ(informative.substr(0, informative.find('\n')), c.informative);
  }
}

// The window opens its port through the same back end as the command line:
// a shell's terminal is refused, and not one byte lands on that screen.
TEST(MainWindow, AnotherSessionsTerminalIsRefused) {
  // Opens a pseudo-terminal controller. O_NOCTTY keeps the test process from taking it as its own
  // controlling terminal.
  const int controller = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(controller, 0);
  char name[128] = {};
  // grantpt and unlockpt make the subordinate side openable, and ptsname_r gives its path, which
  // the window is later pointed at.
  ASSERT_TRUE(grantpt(controller) == 0 && unlockpt(controller) == 0 && ptsname_r(controller, name, sizeof name) == 0);
  const std::string path = name;
  // The child reports through this pipe whether it managed to make the terminal its controlling
  // terminal.
  int ready[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  const pid_t shell = fork();
  ASSERT_GE(shell, 0);
  // The child starts a new session with setsid and then claims the terminal with TIOCSCTTY. A
  // failure at either step reports '0'.
  if (shell == 0) {
    // A session of its own with the terminal as its controlling terminal, as a login shell has.
    const int fd = setsid() < 0 ? -1 : open(path.c_str(), O_RDWR | O_NOCTTY);
    const char ok = fd >= 0 && ioctl(fd, TIOCSCTTY, 0) == 0 ? '1' : '0';
    (void)!write(ready[1], &ok, 1);
    // pause keeps the session alive until the parent kills it; _exit then skips the test
    // framework's teardown in the child.
    pause();
    _exit(0);
  }
  // With its own copy of the write end closed, the parent's read returns 0 rather than blocking if
  // the child exits without writing.
  close(ready[1]);
  char ok = 0;
  // started is checked only at the end, after the child has been killed and reaped, so an early
  // failure cannot leave it running.
  const bool started = read(ready[0], &ok, 1) == 1 && ok == '1';
  close(ready[0]);

  link::PosixPort real;
  {
    // The factory ignores the fake port it is given and builds an RTCom over a real PosixPort, so
    // the window opens the pty through the real back end.
    WindowRig rig(std::nullopt, [&real](link::Port&, link::PortResolver resolver) {
      return std::make_unique<link::RTCom>(real, std::move(resolver));
    });
    rig.Window().Com().device_path = path;
    rig.Window().OnUploadFromDevice();
    // The open is refused, so the box shows the port initialization failure.
    EXPECT_EQ(rig.ui.Transcript(), Strings{"error: Failed to read\nFailed to initialize COM port"});
    ASSERT_FALSE(rig.ui.messages.empty());
    // After fork the child keeps the test process's command name, so the expected text uses
    // /proc/self/comm minus its trailing newline, together with the child's pid.
    std::string comm = ReadWholeFile("/proc/self/comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    EXPECT_EQ(rig.ui.messages.back().informative, path + ": this is the controlling terminal of another session (" +
                                                      comm + " (pid " + std::to_string(shell) +
                                                      ")), not a device's port");
  }
  // A mark written on the terminal afterwards: what comes before it, the window wrote.
  std::string before;
  {
    // The rig's scope has ended, so any port it opened is closed. A '#' is written through the
    // subordinate side, and the controller is read until the '#' arrives. Anything read before it
    // came from the window.
    const int user = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    EXPECT_EQ(write(user, "#", 1), 1);
    close(user);
    for (;;) {
      pollfd p{controller, POLLIN, 0};
      char c = 0;
      // The loop stops on a 10 second poll timeout, a failed read or the mark itself.
      if (poll(&p, 1, 10000) <= 0 || read(controller, &c, 1) != 1 || c == '#') break;
      before.push_back(c);
    }
  }
  // Kills and reaps the child before the final checks.
  kill(shell, SIGKILL);
  waitpid(shell, nullptr, 0);
  close(controller);
  EXPECT_TRUE(started);
  EXPECT_EQ(before, "") << "nothing was written onto the terminal";
}

// A missing file and a silent device, tried after a good upload, must both fail without touching
// what is shown.
TEST(MainWindow, FailedLoadsKeepTheViewAsItWas) {
  WindowRig rig;
  LoadFromDevice(rig);

  const std::string missing = rig.dir.File("missing.cfg");
  rig.ui.open_answers = {missing};
  rig.Window().OnReadCfgFile();
  rig.device.silent = true;
  rig.Window().OnUploadFromDevice();

  EXPECT_EQ(rig.ui.Transcript(),
            (Strings{"error: Failed to read\nFailed to open file", "error: Failed to read\nFailed to communicate"}));
  EXPECT_EQ(rig.Source(), "Uploaded from device");
  EXPECT_EQ(rig.ModelText(), "Device Model : RT610X");
  EXPECT_EQ(rig.LcdText(), "LCD Ver. : 1.2x");
  // Write to CFG file stays enabled because the uploaded data is still loaded.
  EXPECT_TRUE(rig.Enabled(1004));
}

TEST(MainWindow, ReadCfgFileShowsTheFileName) {
  WindowRig rig;
  // A folder name containing a dot and a file name containing a space: the source field must still
  // show exactly "panel 3.cfg".
  std::filesystem::create_directories(rig.dir.Path() / "my.configs");
  const std::string path = rig.dir.File("my.configs/panel 3.cfg");
  const Bytes image = ConfigImage(200, 1, 1, 7, 99);
  // The image bytes are copied into a string so the file holds them unchanged.
  WriteWholeFile(path, std::string(image.begin(), image.end()));

  rig.ui.open_answers = {path};
  rig.Window().OnReadCfgFile();

  // Exactly one open dialog, using the filter in "description|pattern||" form and starting at
  // "*.cfg".
  ASSERT_EQ(rig.ui.open_dialogs.size(), 1u);
  EXPECT_EQ(rig.ui.open_dialogs[0].filter, "Parameter Files(*.cfg)|*.cfg||");
  EXPECT_EQ(rig.ui.open_dialogs[0].initial_name, "*.cfg");
  EXPECT_EQ(rig.ui.Transcript(), Strings{"information: Reading completed"});
  EXPECT_EQ(rig.Source(), "panel 3.cfg");
  EXPECT_EQ(rig.Window().Control(CRTCFGDlg::kIdSource)->toolTip().toStdString(), path);
  EXPECT_EQ(rig.ModelText(), "Device Model : KRT610");
  EXPECT_EQ(rig.LcdText(), "LCD Ver. : 7.9x");
}

TEST(MainWindow, CancelledOpenDialogShowsNothing) {
  WindowRig rig;
  // A nullopt answer acts as the user cancelling the open dialog; nothing is reported and nothing
  // loads.
  rig.ui.open_answers = {std::nullopt};
  rig.Window().OnReadCfgFile();
  EXPECT_TRUE(rig.ui.messages.empty());
  EXPECT_EQ(rig.Source(), "No data");
}

// Each case loads from the device first. The last two then change the device's own image, so the
// download's read of that image fails before anything is written.
TEST(MainWindow, DownloadMessages) {
  const struct {
    const char* name;
    std::function<void(WindowRig&)> arrange;
    std::string message;
  } cases[] = {
      {"accepted", [](WindowRig&) {}, "information: Writing completed"},
      {"device error 5", [](WindowRig& r) { r.device.error_after_download = 5; },
       "error: Failed to write\nDevice error (Error code: 05)"},
      {"port missing", [](WindowRig& r) { r.port.FailOpen("/dev/fake: No such file or directory"); },
       "error: Failed to write\nFailed to initialize COM port"},
      {"silent device", [](WindowRig& r) { r.device.silent = true; }, "error: Failed to write\nFailed to communicate"},
      {"device image of an unknown model", [](WindowRig& r) { r.device.config = ConfigImage(5200, 3, 2); },
       "error: Failed to write\nIllegal data (Error code: 01)"},
      {"device image of a wrong size", [](WindowRig& r) { r.device.config = ConfigImage(6200, 3, 2, 1, 0, 1024); },
       "error: Failed to write\nIllegal data (Error code: 02)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRig rig;
    LoadFromDevice(rig);
    c.arrange(rig);
    // Yes is queued for the question the download asks once the device's image has been read.
    rig.ui.question_answers = {true};
    rig.Window().OnDownloadToDevice();
    // The question comes first when the device's image could be read.
    ASSERT_FALSE(rig.ui.Transcript().empty());
    // Only the last message is compared, since the question comes before it in some cases and not
    // in others.
    EXPECT_EQ(rig.ui.Transcript().back(), c.message);
    EXPECT_EQ(rig.Source(), "Uploaded from device");
    EXPECT_EQ(rig.ModelText(), "Device Model : RT610X");
    // Whether the download succeeds or fails, the loaded data keeps its FromDevice state.
    EXPECT_EQ(rig.Window().Database().GetState(), FromDevice);
  }
}

// Cancel after the last data block, while the device gives its verdict: the
// device takes the new image all the same, so the verdict is waited for and
// the cancel named too late; only the check is skipped.
TEST(MainWindow, CancelAfterTheDeviceTookTheDownload) {
  WindowRig rig;
  LoadFromDevice(rig);
  // Every device reply is delayed by 5 ms, so the cancel lands while the device is still working.
  rig.device.delay_ms = 5;
  // Host writes of a download: 'G' CONFIG (request, ENQ, ACK, ACK, EOT),
  // status (request, ENQ, ACK, EOT), 'P' request, two data blocks, status request.
  std::size_t writes = 0;
  // CancelFlag() returns a const reference, so const_cast is needed here to set it.
  auto& cancel = const_cast<link::CancelFlag&>(rig.Window().CancelFlag());  // what the Cancel button sets
  // Counting host writes 5 + 4 + 1 + 2 + 1 gives 13, so the cancel is set just after the final
  // status request.
  rig.port.after_write = [&](ByteView) {
    if (++writes == 13) cancel.store(1);
  };
  rig.ui.question_answers = {true};
  rig.Window().OnDownloadToDevice();
  // Exactly two messages: the question, then information rather than an error.
  ASSERT_EQ(rig.ui.messages.size(), 2u);
  EXPECT_EQ(rig.ui.messages[0].kind, ScriptedUi::Message::kQuestion);
  EXPECT_EQ(rig.ui.messages[1].kind, ScriptedUi::Message::kInformation);
  EXPECT_EQ(rig.ui.messages[1].text, "Writing completed");
  // The expected text is 74 + 54 = 128 characters, so the first 128 characters cover both lines
  // exactly and anything after them is ignored.
  EXPECT_EQ(rig.ui.messages[1].informative.substr(0, 128),
            "The cancel came too late: the device had the whole configuration already.\n"
            "Not verified: cancelled before the check was complete.");
  // The device saw the load's G CONFIG, the download's own G CONFIG, a status request, P CONFIG
  // and the closing status request, so the check after the cancel was still sent.
  EXPECT_EQ(rig.device.requests, (std::vector<std::string>{"G CONFIG", "G CONFIG", "S", "P CONFIG", "S"}));
}

TEST(MainWindow, WriteCfgFileAppendsTheExtensionAndWritesTheImage) {
  WindowRig rig;
  LoadFromDevice(rig);
  // The answer has no extension; the saved file is expected as "saved.cfg".
  rig.ui.save_answers = {rig.dir.File("saved")};
  rig.Window().OnWriteCfgFile();

  ASSERT_EQ(rig.ui.save_dialogs.size(), 1u);
  EXPECT_EQ(rig.ui.save_dialogs[0].initial_name, "RT610X.cfg");
  EXPECT_EQ(rig.ui.save_dialogs[0].filter, "Parameter Files(*.cfg)|*.cfg||");
  EXPECT_EQ(rig.ui.Transcript(), Strings{"information: Writing completed"});
  const std::string written = ReadWholeFile(rig.dir.File("saved.cfg"));
  // The written file must be the 2048-byte image, and its first four bytes must match the fixed
  // values below.
  EXPECT_EQ(written.size(), 2048u);
  EXPECT_EQ(written.substr(0, 4), "\x49\x96\x02\xD2");
}

TEST(MainWindow, OverwriteNoAsksAgainAndCancelEndsSilently) {
  WindowRig rig;
  LoadFromDevice(rig);
  const std::string existing = rig.dir.File("old.cfg");
  WriteWholeFile(existing, "keep me");
  // "old.txt" resolves to the existing old.cfg, which triggers the Overwrite question. No is
  // answered, the dialog reopens and the nullopt answer cancels it.
  rig.ui.save_answers = {rig.dir.File("old.txt"), std::nullopt};
  rig.ui.question_answers = {false};

  rig.Window().OnWriteCfgFile();

  EXPECT_EQ(rig.ui.Transcript(), Strings{"question: Overwrite?"});
  ASSERT_EQ(rig.ui.save_dialogs.size(), 2u);
  // The reopened dialog starts at the full path of the file it declined to overwrite.
  EXPECT_EQ(rig.ui.save_dialogs[1].initial_name, existing);
  EXPECT_EQ(ReadWholeFile(existing), "keep me");
}

TEST(MainWindow, WriteFailuresName) {
  WindowRig rig;
  LoadFromDevice(rig);
  // Both answers lie inside a folder that does not exist, so both commands fail when opening the
  // file.
  rig.ui.save_answers = {rig.dir.File("no such folder/x"), rig.dir.File("no such folder/y")};
  rig.Window().OnWriteCfgFile();
  rig.Window().OnExportCsv();
  EXPECT_EQ(rig.ui.Transcript(),
            (Strings{"error: Failed to write\nFailed to open file", "error: Failed to write\nFailed to open file"}));
}

// Under the two lines, the message box's informative text names the file
// and the system's reason.
TEST(MainWindow, FileFailuresSayWhichFileAndWhy) {
  WindowRig rig;
  LoadFromDevice(rig);
  // x.cfg is a directory. The Overwrite question is answered Yes, and the open then fails with
  // EISDIR.
  std::filesystem::create_directory(rig.dir.Path() / "x.cfg");
  const std::string missing = rig.dir.File("no such folder/y.csv");
  rig.ui.save_answers = {rig.dir.File("x.cfg"), missing};
  rig.ui.question_answers = {true};
  rig.ui.open_answers = {rig.dir.File("absent.cfg")};
  rig.Window().OnWriteCfgFile();
  rig.Window().OnExportCsv();
  rig.Window().OnReadCfgFile();
  const std::vector<std::string> expected = {
      rig.dir.File("x.cfg") + ": " + std::strerror(EISDIR),
      missing + ": " + std::strerror(ENOENT),
      rig.dir.File("absent.cfg") + ": " + std::strerror(ENOENT),
  };
  std::vector<std::string> informative;
  std::vector<std::string> texts;
  // Only error messages are collected; the Overwrite question also lands in messages.
  for (const auto& m : rig.ui.messages) {
    if (m.kind != ScriptedUi::Message::kError) continue;
    informative.push_back(m.informative);
    texts.push_back(m.text);
  }
  EXPECT_EQ(informative, expected);
  EXPECT_EQ(texts, (Strings{"Failed to write\nFailed to open file", "Failed to write\nFailed to open file",
                            "Failed to read\nFailed to open file"}));
}

// A file that another program creates after the window checked the name is
// not replaced unasked: every save command keeps it and says why it failed.
TEST(MainWindow, AFileThatAppearsAfterTheCheckIsNotReplaced) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, because the lambdas in the table capture nothing.
    void (*run)(CRTCFGDlg&);
  };
  const Case cases[] = {
      {"write.cfg", [](CRTCFGDlg& w) { w.OnWriteCfgFile(); }},
      {"export.csv", [](CRTCFGDlg& w) { w.OnExportCsv(); }},
      {"trend.csv", [](CRTCFGDlg& w) { w.OnUploadTrend(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRig rig;
    LoadFromDevice(rig);
    rig.device.trend = TrendRecord(2012, 3, 7, 14, 38, 26);
    const std::string path = rig.dir.File(c.name);
    rig.ui.save_answers = {path};
    // This hook runs just after the window checks that the name is free, creating the file in that
    // gap. The window must then fail with EEXIST and leave the file alone.
    rig.ui.after_exists_check = [](const std::string& checked) {
      std::ofstream(checked, std::ios::binary) << "theirs";
    };
    c.run(rig.Window());
    EXPECT_EQ(ReadWholeFile(path), "theirs");
    ASSERT_FALSE(rig.ui.messages.empty());
    const ScriptedUi::Message& last = rig.ui.messages.back();
    EXPECT_EQ(last.kind, ScriptedUi::Message::kError);
    EXPECT_EQ(last.text, "Failed to write\nFailed to open file");
    EXPECT_EQ(last.informative, path + ": " + std::strerror(EEXIST));
  }
}

// "Overwrite?" Yes on a named pipe writes into the pipe; it stays a pipe.
TEST(MainWindow, OverwritingAPipeWritesIntoIt) {
  WindowRig rig;
  LoadFromDevice(rig);
  const std::string pipe = rig.dir.File("pipe.csv");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The reading end, closed when the test ends.
  const std::unique_ptr<int, void (*)(const int*)> reader(
      new int(::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)), [](const int* fd) {
        if (*fd >= 0) ::close(*fd);
        delete fd;
      });
  ASSERT_GE(*reader, 0);
  ::fcntl(*reader, F_SETPIPE_SZ, 1 << 20);  // room for the whole listing
  rig.ui.save_answers = {pipe};
  rig.ui.question_answers = {true};
  rig.Window().OnExportCsv();
  char head[7] = {};
  // Reads the first six bytes the export sent through the pipe, expected to be "RT610X".
  const ssize_t got = ::read(*reader, head, 6);
  EXPECT_EQ(rig.ui.Transcript(), (Strings{"question: Overwrite?", "information: Writing completed"}));
  EXPECT_EQ(got, 6);
  EXPECT_EQ(std::string(head), "RT610X");
  struct stat info {};
  // lstat checks the path itself, so a pipe replaced by a regular file would be caught.
  ASSERT_EQ(::lstat(pipe.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST(MainWindow, ExportCsvWritesTheListing) {
  WindowRig rig;
  LoadFromDevice(rig);
  // The ".txt" answer is replaced by ".csv", and no .txt file is created.
  rig.ui.save_answers = {rig.dir.File("listing.txt")};
  rig.Window().OnExportCsv();

  ASSERT_EQ(rig.ui.save_dialogs.size(), 1u);
  EXPECT_EQ(rig.ui.save_dialogs[0].initial_name, "RT610X.csv");
  EXPECT_EQ(rig.ui.save_dialogs[0].filter, kCsvTypes);
  EXPECT_EQ(rig.ui.Transcript(), Strings{"information: Writing completed"});
  const std::string text = ReadWholeFile(rig.dir.File("listing.csv"));
  EXPECT_FALSE(text.empty());
  // The listing uses CRLF line ends.
  EXPECT_NE(text.find("\r\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(rig.dir.File("listing.txt")));
}

TEST(MainWindow, CsvFileTypeIsChosenInTheSaveDialogAndKept) {
  WindowRig rig;
  LoadFromDevice(rig);
  rig.device.trend = TrendRecord(2012, 3, 7, 14, 38, 26);
  // Shift-JIS first; the user picks UTF-8 for the listing.
  rig.ui.save_answers = {rig.dir.File("utf8")};
  // save_types holds the file type index the user picks in each dialog; save_types_shown records
  // the type each dialog offered first.
  rig.ui.save_types = {1};
  rig.Window().OnExportCsv();
  // The short trend's dialog offers UTF-8 first now; the user keeps it.
  rig.ui.save_answers.push_back(rig.dir.File("trend"));
  rig.Window().OnUploadTrend();
  // Back to Shift-JIS, which the next dialog offers first.
  rig.ui.save_answers.push_back(rig.dir.File("sjis"));
  rig.ui.save_types = {0};
  rig.Window().OnExportCsv();
  rig.ui.save_answers.push_back(std::nullopt);
  rig.Window().OnExportCsv();

  // The offered types run 0, 1, 1, 0: each dialog offers the type picked last, and the trend
  // dialog shares that choice with the listing.
  EXPECT_EQ(rig.ui.save_types_shown, (std::vector<int>{0, 1, 1, 0}));
  for (const auto& dialog : rig.ui.save_dialogs) EXPECT_EQ(dialog.filter, kCsvTypes);
  const std::string utf8 = ReadWholeFile(rig.dir.File("utf8.csv"));
  const std::string sjis = ReadWholeFile(rig.dir.File("sjis.csv"));
  // The UTF-8 file begins with the UTF-8 byte order mark, and the rest must equal the Shift-JIS
  // file converted.
  EXPECT_EQ(utf8.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(utf8.substr(3), ShiftJisToUtf8(sjis));
  EXPECT_NE(sjis.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(ReadWholeFile(rig.dir.File("trend.csv")).substr(0, 3), "\xEF\xBB\xBF");
  // The last type picked, Shift-JIS, is stored in the settings as "sjis".
  EXPECT_EQ(rig.settings.GetString("Window", "CsvEncoding"), "sjis");
}

// A parameter name byte that is not Shift-JIS (0xFF) cannot be carried into
// UTF-8: the export says so under "Writing completed".
TEST(MainWindow, Utf8ExportSaysWhenADeviceByteWasReplaced) {
  WindowRig rig;
  rig.device.type_code = 40;
  rig.device.config = Rt610xImage();
  rig.device.config[291] = 0xFF;  // the first parameter name's first byte
  rig.Window().OnUploadFromDevice();
  // Drops the upload's message so only the two export messages remain.
  rig.ui.messages.clear();
  rig.ui.save_answers = {rig.dir.File("utf8"), rig.dir.File("sjis")};
  // The first export picks UTF-8 and the second Shift-JIS.
  rig.ui.save_types = {1, 0};
  rig.Window().OnExportCsv();
  rig.Window().OnExportCsv();
  ASSERT_EQ(rig.ui.messages.size(), 2u);
  EXPECT_EQ(rig.ui.messages[0].informative,
            "Some device texts are not Shift-JIS: the UTF-8 file shows U+FFFD in their place. The Shift-JIS file type "
            "keeps their bytes.");
  // The Shift-JIS export adds no note, and its file keeps the raw 0xFF byte.
  EXPECT_EQ(rig.ui.messages[1].informative, "");
  EXPECT_NE(ReadWholeFile(rig.dir.File("sjis.csv")).find('\xFF'), std::string::npos);
}

TEST(MainWindow, ShortTrendWorksWithoutConfigurationAndChangesNothing) {
  WindowRig rig;
  // No configuration is loaded; only the device's type and trend are set.
  rig.device.type_code = 40;
  rig.device.trend = TrendRecord(2012, 3, 7, 14, 38, 26);
  rig.ui.save_answers = {rig.dir.File("trend")};

  rig.Window().OnUploadTrend();

  ASSERT_EQ(rig.ui.save_dialogs.size(), 1u);
  // The suggested name comes from the record's time: 2012-03-07 14:38:26 gives
  // "20120307_143826.csv".
  EXPECT_EQ(rig.ui.save_dialogs[0].initial_name, "20120307_143826.csv");
  EXPECT_EQ(rig.ui.save_dialogs[0].filter, kCsvTypes);
  EXPECT_EQ(rig.ui.Transcript(), Strings{"information: Writing completed"});
  EXPECT_NE(ReadWholeFile(rig.dir.File("trend.csv")).find("RT610X Short trend data"), std::string::npos);
  // A short trend never loads a configuration, so the view and the three data buttons stay as they
  // were at the start.
  EXPECT_EQ(rig.Source(), "No data");
  EXPECT_FALSE(rig.Enabled(CRTCFGDlg::kIdModelLabel));
  for (int id : {1003, 1004, 1005}) EXPECT_FALSE(rig.Enabled(id)) << id;
}

TEST(MainWindow, ShortTrendKeepsALoadedConfigurationShown) {
  WindowRig rig;
  LoadFromDevice(rig);
  rig.device.trend = TrendRecord(2012, 3, 7, 14, 38, 26);
  rig.ui.save_answers = {std::nullopt};
  rig.Window().OnUploadTrend();
  // A cancelled save dialog after a good upload says nothing.
  EXPECT_TRUE(rig.ui.messages.empty());
  // The dialog was shown once, and cancelling it leaves the uploaded configuration in place.
  EXPECT_EQ(rig.ui.save_dialogs.size(), 1u);
  EXPECT_EQ(rig.Source(), "Uploaded from device");
  EXPECT_EQ(rig.ModelText(), "Device Model : RT610X");
  EXPECT_TRUE(rig.Enabled(1003));
}

TEST(MainWindow, ShortTrendFailures) {
  const struct {
    const char* name;
    std::function<void(WindowRig&)> arrange;
    std::string message;
    // The number of save dialogs expected: 0 when the failure comes before the dialog, 1 when only
    // creating the file fails.
    std::size_t save_dialogs;
  } cases[] = {
      {"device without short trend", [](WindowRig& r) { r.device.type_code = 10; },
       "error: Failed to read\nUnsupported device", 0},
      {"port forbidden",
       [](WindowRig& r) { r.port.FailOpen("/dev/fake: Permission denied", link::PortFailure::kPermission); },
       "error: Failed to read\nFailed to initialize COM port", 0},
      {"silent device", [](WindowRig& r) { r.device.silent = true; }, "error: Failed to read\nFailed to communicate",
       0},
      {"short record", [](WindowRig& r) { r.device.trend.resize(13033); }, "error: Failed to read\nIllegal data", 0},
      {"file cannot be created", [](WindowRig& r) { r.ui.save_answers = {r.dir.File("missing/t")}; },
       "error: Failed to write\nFailed to open file", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRig rig;
    rig.device.type_code = 40;
    rig.device.trend = TrendRecord(2012, 3, 7, 14, 38, 26);
    c.arrange(rig);
    rig.Window().OnUploadTrend();
    EXPECT_EQ(rig.ui.Transcript(), Strings{c.message});
    EXPECT_EQ(rig.ui.save_dialogs.size(), c.save_dialogs);
  }
}

TEST(MainWindow, DeviceOperationRunsBehindAModalProgressDialogAndCanBeCancelled) {
  // Runs once with the Cancel button and once with reject(), which is what Escape triggers.
  for (const bool byEscape : {false, true}) {
    SCOPED_TRACE(byEscape ? "escape" : "cancel button");
    WindowRig rig(std::nullopt, [](link::Port& port, link::PortResolver resolver) {
      return std::make_unique<BlockingCom>(port, std::move(resolver));
    });
    // The BlockingCom is given the window's cancel flag, and it records the thread it ran on.
    auto& com = dynamic_cast<BlockingCom&>(rig.Window().Com());
    com.flag = &rig.Window().CancelFlag();
    rig.Window().show();

    QString title;
    Qt::WindowModality modality = Qt::NonModal;
    // OnNextModal runs this callback when the next modal widget appears; here that is the progress
    // dialog.
    OnNextModal cancel([&](QWidget* modal) {
      title = modal->windowTitle();
      modality = modal->windowModality();
      auto* progress = qobject_cast<app::OperationProgressDialog*>(modal);
      ASSERT_NE(progress, nullptr);
      if (byEscape)
        progress->reject();
      else
        progress->CancelButton()->click();
      // The dialog stays until the worker has really stopped.
      EXPECT_FALSE(progress->CancelButton()->isEnabled());
    });
    rig.Window().OnUploadFromDevice();

    EXPECT_TRUE(cancel.Seen());
    EXPECT_EQ(title.toStdString(), "Upload from device");
    EXPECT_EQ(modality, Qt::ApplicationModal);
    // The device exchange ran on a thread other than the test's own.
    EXPECT_NE(com.thread, std::this_thread::get_id());
    // The user's own cancel is no failure.
    EXPECT_EQ(rig.ui.Transcript(), Strings{"information: Failed to read"});
    // No modal widget remains once the command returns.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

// Reads the port through a new SettingsStore on the same path, so the value checked is what was
// written to disk.
int ReadStoredPort(WindowRig& rig) {
  const SettingsStore fresh(rig.settings.Path());
  return ReadPersistedPort(fresh);
}

TEST(MainWindow, PortSettingStoresTheChoiceAtOnce) {
  // The rig starts with port 7 stored.
  WindowRig rig(7);
  EXPECT_EQ(rig.Window().Com().port_number, 7);

  int selected = -2;
  int entries = 0;
  OnNextModal pick([&](QWidget* modal) {
    auto* dialog = qobject_cast<app::CComDlg*>(modal);
    ASSERT_NE(dialog, nullptr);
    selected = dialog->PortList()->currentIndex();
    entries = dialog->PortList()->count();
    dialog->PortList()->setCurrentIndex(2);
    dialog->OkButton()->click();
  });
  rig.Window().OnPortSetting();

  // List index 6 shows port 7; picking index 2 sets and stores port 3, as the checks below expect.
  EXPECT_EQ(selected, 6);
  EXPECT_EQ(entries, 20);
  EXPECT_EQ(rig.Window().Com().port_number, 3);
  EXPECT_EQ(ReadStoredPort(rig), 3);
  EXPECT_EQ(rig.Source(), "No data");
}

TEST(MainWindow, PortSettingCancelChangesNothing) {
  WindowRig rig(25);
  OnNextModal cancel([](QWidget* modal) {
    auto* dialog = qobject_cast<app::CComDlg*>(modal);
    ASSERT_NE(dialog, nullptr);
    // With port 25 stored, the list starts at index 0.
    EXPECT_EQ(dialog->PortList()->currentIndex(), 0);
    dialog->CancelButton()->click();
  });
  rig.Window().OnPortSetting();
  EXPECT_EQ(rig.Window().Com().port_number, 25);
  EXPECT_EQ(ReadStoredPort(rig), 25);
}

TEST(MainWindow, StoredPortZeroFailsToOpenAfterOk) {
  WindowRig rig(0);
  OnNextModal ok([](QWidget* modal) {
    auto* dialog = qobject_cast<app::CComDlg*>(modal);
    ASSERT_NE(dialog, nullptr);
    // Port 0 leaves nothing selected (-1), and OK still stores 0.
    EXPECT_EQ(dialog->PortList()->currentIndex(), -1);
    dialog->OkButton()->click();
  });
  rig.Window().OnPortSetting();
  EXPECT_EQ(ReadStoredPort(rig), 0);

  // Port 0 names no device.
  rig.Window().Com().device_path.clear();
  rig.Window().OnUploadFromDevice();
  EXPECT_EQ(rig.ui.Transcript(), Strings{"error: Failed to read\nFailed to initialize COM port"});
  EXPECT_EQ(rig.port.open_calls, 0);
}

TEST(MainWindow, FinishEndsWithItsId) {
  WindowRig rig;
  // singleShot with 0 queues the click until exec's event loop is running; exec then returns the
  // button's id, 1008.
  QTimer::singleShot(0, &rig.Window(), [&rig] { rig.Window().Button(1008)->click(); });
  EXPECT_EQ(rig.Window().exec(), 1008);
}

}  // namespace
}  // namespace krt::test
