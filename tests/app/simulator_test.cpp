// The window against the real device simulator on a pseudo-terminal:
// every device command, the screenshots for README, and `--demo`.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <filesystem>
#include <regex>

#include "app/com_dlg.hpp"
#include "app/demo_simulator.hpp"
#include "app/language.hpp"
#include "app/qt_ui_services.hpp"
#include "app/rtcfg_app.hpp"
#include "app/rtcfg_dlg.hpp"
#include "app_test_support.hpp"
#include "link/posix_port.hpp"

namespace krt::test {
namespace {

using Strings = std::vector<std::string>;

// KRTCFG_BINARY_DIR is joined to the rest by string-literal concatenation, so this is the
// simulator program in the build tree's sim folder, started by most tests below.
const QString kSimulator = QStringLiteral(KRTCFG_BINARY_DIR "/sim/krtcfg-sim");

// A window whose port 20 is a simulated RT610X for this run.
class SimulatorRig {
 public:
  // Members are built in declaration order, so dir exists before settings takes a file inside it;
  // the window is built last, in the body, once the simulator is running.
  SimulatorRig() : settings(dir.File("KRTCFG.conf")) {
    std::string error;
    // The outcome is kept in started rather than stopping here, so each test can end early with
    // ASSERT_TRUE(rig.started) before touching the window; error carries the simulator's reason
    // into the failure output.
    started = simulator.Start(kSimulator, QStringLiteral("RT610X"), &error);
    EXPECT_TRUE(started) << error;
    app::WindowOptions options;
    options.discovery = EmptyDiscovery(dir);
    // The simulator's device is offered as port 20 under the label "simulated RT610X";
    // TemporaryPortIsListedButNeverStored checks that it appears as list entry 19 and is not
    // written to the settings.
    options.temporary_port = app::TemporaryPort{20, simulator.DevicePath(), "simulated RT610X"};
    options.backup_folder = dir.File("backups");
    // The window owns a fresh PosixPort and takes options by move, so options must not be read
    // after this line.
    window = std::make_unique<app::CRTCFGDlg>(ui, settings, std::make_unique<link::PosixPort>(), std::move(options));
  }

  // Declared first, so it is destroyed last, after everything that may have files in it.
  TempDir dir;
  SettingsStore settings;
  ScriptedUi ui;
  // Its device path is handed to the window, so it must be running before the window is built.
  app::DemoSimulator simulator;
  bool started = false;
  // Declared last, so it is destroyed first, before the simulator and the settings it was built
  // with.
  std::unique_ptr<app::CRTCFGDlg> window;
};

TEST(WindowOnSimulator, EveryDeviceCommand) {
  SimulatorRig rig;
  ASSERT_TRUE(rig.started);
  EXPECT_EQ(rig.window->Com().port_number, 20);

  rig.window->OnUploadFromDevice();
  // The download asks before sending; one scripted yes lets it go on, and the transcript keeps the
  // question's wording.
  rig.ui.question_answers = {true};
  rig.window->OnDownloadToDevice();
  // The answer has no extension; the save-path rule adds .csv, which is why the file checked at
  // the end is trend.csv.
  rig.ui.save_answers = {rig.dir.File("trend")};
  rig.window->OnUploadTrend();

  // In order: the upload's message, the download's question naming the source and COM20, the
  // download's message, then the trend save's message.
  EXPECT_EQ(rig.ui.Transcript(),
            (Strings{"information: Reading completed",
                     "question: Download the configuration uploaded from the device (RT610X) to the RT610X on COM20?",
                     "information: Writing completed", "information: Writing completed"}));
  EXPECT_EQ(static_cast<QLabel*>(rig.window->Control(1010))->text().toStdString(), "Device Model : RT610X");
  ASSERT_EQ(rig.ui.save_dialogs.size(), 1u);
  // The trend dialog proposes a time-stamped name: eight digits, an underscore, six digits and
  // .csv.
  EXPECT_TRUE(std::regex_match(rig.ui.save_dialogs[0].initial_name, std::regex(R"(\d{8}_\d{6}\.csv)")))
      << rig.ui.save_dialogs[0].initial_name;
  // rfind with position 0 returning 0 means the file starts with this header.
  EXPECT_EQ(ReadWholeFile(rig.dir.File("trend.csv")).rfind("RT610X Short trend data", 0), 0u);
}

TEST(WindowOnSimulator, TemporaryPortIsListedButNeverStored) {
  SimulatorRig rig;
  ASSERT_TRUE(rig.started);
  // Index 19 is the simulator's port 20; index 2 is COM3, an ordinary port, since entry i stands
  // for COM(i+1).
  for (const int pick : {19, 2}) {
    SCOPED_TRACE(pick);
    std::string label;
    OnNextModal ok([&](QWidget* modal) {
      auto* dialog = qobject_cast<app::CComDlg*>(modal);
      ASSERT_NE(dialog, nullptr);
      // The label is read before the choice changes, so the check below sees the list as the
      // dialog built it.
      label = dialog->PortList()->itemText(19).toStdString();
      dialog->PortList()->setCurrentIndex(pick);
      dialog->OkButton()->click();
    });
    rig.window->OnPortSetting();
    EXPECT_EQ(label, "COM20:simulated RT610X");
    EXPECT_EQ(rig.window->Com().port_number, pick + 1);
    // The simulator's number is not stored; a real port is.
    EXPECT_EQ(ReadPersistedPort(SettingsStore(rig.settings.Path())), pick == 19 ? 1 : 3);
  }
}

TEST(WindowOnSimulator, Screenshots) {
  SimulatorRig rig;
  ASSERT_TRUE(rig.started);
  rig.window->show();

  const QImage noData = Screenshot(*rig.window, "window-no-data.png");
  rig.window->OnUploadFromDevice();
  ASSERT_EQ(rig.ui.Transcript(), Strings{"information: Reading completed"});
  const QImage uploaded = Screenshot(*rig.window, "window-uploaded.png");

  // Screenshots are in device pixels, so the expected size is the logical size times the pixel
  // ratio: 600×400 at ratio 2 gives 1200×800.
  const QSize expected = rig.window->size() * rig.window->devicePixelRatio();
  for (const QImage* shot : {&noData, &uploaded}) {
    ASSERT_FALSE(shot->isNull());
    EXPECT_EQ(shot->size(), expected);
  }
  // The upload must change what the window shows, or the two pictures would be equal.
  EXPECT_NE(noData, uploaded);
}

TEST(WindowOnSimulator, JapaneseScreenshot) {
  const app::Translations translations(app::Language::kJapanese);
  // Checked before the window is built, so a missing translation fails here instead of yielding an
  // English picture.
  ASSERT_TRUE(translations.Loaded());
  SimulatorRig rig;
  ASSERT_TRUE(rig.started);
  rig.window->show();
  rig.window->OnUploadFromDevice();
  // Only the count is checked, not the wording.
  ASSERT_EQ(rig.ui.Transcript().size(), 1U);
  EXPECT_FALSE(Screenshot(*rig.window, "window-ja.png").isNull());
}

// The scripted dialogs, but the question before a download is Qt's own box.
class RealQuestionUi : public ScriptedUi {
 public:
  // Only the yes/no question goes to Qt; every other dialog stays scripted from ScriptedUi.
  bool AskYesNo(const app::MessageText& message, app::QuestionKind kind) override { return qt.AskYesNo(message, kind); }
  app::QtUiServices qt;
};

// The question before a download over the window, as a user sees it: the
// picture is taken from the screen, so only a real display (Xvfb) gives one.
TEST(WindowOnSimulator, DownloadQuestionScreenshot) {
  TempDir dir;
  SettingsStore settings(dir.File("KRTCFG.conf"));
  app::DemoSimulator simulator;
  std::string error;
  ASSERT_TRUE(simulator.Start(kSimulator, QStringLiteral("RT610X"), &error)) << error;
  app::WindowOptions options;
  options.discovery = EmptyDiscovery(dir);
  options.temporary_port = app::TemporaryPort{20, simulator.DevicePath(), "simulated RT610X"};
  options.backup_folder = dir.File("backups");
  RealQuestionUi ui;
  app::CRTCFGDlg window(ui, settings, std::make_unique<link::PosixPort>(), std::move(options));
  // Set once the window exists, so the question box is parented to the window.
  ui.qt.SetParent(&window);
  window.show();

  // plant-a.cfg: the device's configuration with another home view.
  window.OnUploadFromDevice();
  ASSERT_EQ(ui.Transcript(), Strings{"information: Reading completed"});
  Bytes image;
  window.Database().CopyImage(image);
  // Flipping the lowest bit of one byte makes the file differ from what the device holds, so the
  // download has something other to send.
  image[111] = static_cast<std::uint8_t>(image[111] ^ 1);
  WriteWholeFile(dir.File("plant-a.cfg"), std::string(image.begin(), image.end()));
  ui.open_answers = {dir.File("plant-a.cfg")};
  window.OnReadCfgFile();

  bool asked = false;
  // OnDownloadToDevice blocks inside the box's own event loop, so the box can only be reached by a
  // timer that fires within that loop, polling every millisecond.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    watch.stop();
    asked = true;
    // The ActionRole button opens the details, so the picture shows them.
    for (QAbstractButton* button : box->buttons()) {
      if (box->buttonRole(button) == QMessageBox::ActionRole) button->click();  // Show Details...
    }
    // Lets the opened box lay itself out and paint before the grab.
    QApplication::processEvents();
    // The union of both frames, so the picture holds the window and the box over it.
    const QRect area = window.frameGeometry().united(box->frameGeometry());
    const QPixmap shot =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    // A picture is saved only on the xcb platform and only if the grab gave one; elsewhere the box
    // is still answered.
    if (!shot.isNull() && QGuiApplication::platformName() == QStringLiteral("xcb")) {
      const QString folder = QStringLiteral(KRTCFG_BINARY_DIR "/screenshots");
      QDir().mkpath(folder);
      EXPECT_TRUE(shot.save(folder + QStringLiteral("/window-download-question.png"), "PNG"));
    }
    // Answering No makes the download stop before anything is sent, which the last transcript line
    // confirms.
    box->button(QMessageBox::No)->click();
  });
  watch.start(1);
  window.OnDownloadToDevice();
  EXPECT_TRUE(asked);
  EXPECT_EQ(ui.Transcript().back(), "information: Download declined; nothing was sent");
}

TEST(WindowOnSimulator, DemoRunsTheSimulatorForTheWindowsLife) {
  TempDir dir;
  app::AppEnvironment env;
  env.make_port = [] { return std::make_unique<link::PosixPort>(); };
  env.settings_path = dir.File("KRTCFG.conf");
  env.discovery = EmptyDiscovery(dir);
  std::string device;
  std::string portLine;
  int port = 0;
  // Called with the window the application built; it records what the window chose and queues
  // OnFinish with a zero delay, so the window closes as soon as the event loop runs.
  env.on_window = [&](app::CRTCFGDlg& window) {
    port = window.Com().port_number;
    device = window.Com().DevicePath();
    portLine = window.PortLine()->toolTip().toStdString();
    QTimer::singleShot(0, &window, &app::CRTCFGDlg::OnFinish);
  };

  // Writable arrays, since argv is char* and not const char*.
  char program[] = "krtcfg";
  char option[] = "--demo";
  char model[] = "RT610X";
  char* argv[] = {program, option, model, nullptr};
  // The terminating nullptr is not counted: three arguments.
  int argc = 3;
  {  // The application is gone before the checks below, as its simulator must be.
    app::CRTCFGApp application(std::move(env));
    EXPECT_EQ(application.Run(argc, argv), 0);
  }

  // The first free number carries the simulator; its device is gone with it.
  EXPECT_EQ(port, 1);
  // The simulator's device is a pseudo-terminal under /dev/pts.
  EXPECT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;
  // The window names the simulator as its port.
  EXPECT_EQ(portLine, "Port: COM1 (krtcfg-sim RT610X, " + device + ")");
  // Checked after the application is destroyed, when its simulator has ended.
  EXPECT_FALSE(std::filesystem::exists(device)) << device;
  // Nothing of the demo is kept in the settings.
  EXPECT_FALSE(std::filesystem::exists(dir.File("KRTCFG.conf")) &&
               ReadWholeFile(dir.File("KRTCFG.conf")).find("pts") != std::string::npos);
}

TEST(WindowOnSimulator, UnknownModelIsReported) {
  app::DemoSimulator simulator;
  std::string error;
  // An unknown model makes Start return false, fill error, and leave nothing running.
  EXPECT_FALSE(simulator.Start(kSimulator, QStringLiteral("KRT999"), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(simulator.IsRunning());
}

TEST(WindowOnSimulator, SimulatorIsFoundBesideTheProgramOrInTheBuildTree) {
  // Looked up from the program's own folder and from the sim folder; only the expected path goes
  // through cleanPath, so FindSimulator's answer must come back in clean form.
  EXPECT_EQ(app::FindSimulator(QStringLiteral(KRTCFG_BINARY_DIR "/app")).toStdString(),
            QDir::cleanPath(kSimulator).toStdString());
  EXPECT_EQ(app::FindSimulator(QStringLiteral(KRTCFG_BINARY_DIR "/sim")).toStdString(),
            QDir::cleanPath(kSimulator).toStdString());
}

}  // namespace
}  // namespace krt::test
