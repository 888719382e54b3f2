// "Download to device" through the scripted dialogs and the fake device: the
// question before anything is written, the backup, and the read-back.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/device_task.hpp"
#include "app/language.hpp"
#include "app/rtcfg_dlg.hpp"
#include "app_test_support.hpp"
#include "link/posix_port.hpp"
#include "support/sim_process.hpp"

namespace krt::test {
namespace {

using Strings = std::vector<std::string>;

// The RT610X image the fake device serves, format 3.2.
Bytes DeviceImage() {
  // Model code 6200, format 3.2 and LCD 1.25. Format 3.2 is not below 2.2, so the image is 2048
  // bytes long.
  return ConfigImage(6200, 3, 2, 1, 25);
}

// Each byte becomes one char, so file contents and images compare as strings.
std::string AsText(const Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

// The rig's clock in local time, as the backup's name carries it.
std::string LocalStamp() {
  // This is the same instant the rig's clock returns. It is formatted in local time, in the
  // pattern the backup names use.
  const std::time_t now = 1331131106;
  std::tm local{};
  localtime_r(&now, &local);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
  return text;
}

// Reads `image` as the file NAME into the window of a device serving DeviceImage().
void LoadFile(WindowRig& rig, const std::string& name, const Bytes& image) {
  // The device is set up before the file is read, so a later download from the window meets this
  // device.
  rig.device.type_code = 40;
  rig.device.config = DeviceImage();
  rig.device.keeps_download = true;
  WriteWholeFile(rig.dir.File(name), AsText(image));
  rig.ui.open_answers = {rig.dir.File(name)};
  rig.Window().OnReadCfgFile();
  // Exactly one information message is expected. It is cleared so that each test counts only the
  // download's own messages.
  ASSERT_EQ(rig.ui.messages.size(), 1u);  // "Reading completed", in either language
  ASSERT_EQ(rig.ui.messages[0].kind, ScriptedUi::Message::kInformation);
  rig.ui.messages.clear();
}

// The device's image with one listed setting of its own: the node address.
Bytes WithNodeAddress(Bytes image, std::uint8_t address) {
  // The caller's image is taken by value, so the original stays untouched.
  image[122] = address;
  return image;
}

// The flipped bit at 111 is a listed change. The colour code at 54 is listed the same as before,
// so it counts as a hidden byte. The question reports both counts and puts the listed change on a
// single detail line. Declining leaves just the first read, with no backups folder.
TEST(WindowDownload, DecliningSendsNothingAndIsNoFailure) {
  WindowRig rig;
  Bytes own = DeviceImage();
  own[111] = static_cast<std::uint8_t>(own[111] ^ 1);  // home view
  own[54] = 0x10;  // a bargraph colour code of none, listed as the first colour it was
  LoadFile(rig, "plant-a.cfg", own);
  rig.ui.question_answers = {false};
  rig.Window().OnDownloadToDevice();

  ASSERT_EQ(rig.ui.messages.size(), 2u);
  const ScriptedUi::Message& question = rig.ui.messages[0];
  EXPECT_EQ(question.kind, ScriptedUi::Message::kQuestion);
  EXPECT_EQ(question.question, app::QuestionKind::kPlain);
  EXPECT_EQ(question.text, "Download plant-a.cfg (RT610X) to the RT610X on COM1?");
  EXPECT_EQ(question.informative,
            "1 listed setting will change; see the details.\n"
            "1 byte of settings differs where the listing shows the same value.\n"
            "The device's present configuration is kept as a backup first.");
  EXPECT_NE(question.detailed.find(" -> "), std::string::npos) << question.detailed;
  EXPECT_EQ(question.detailed.find('\n'), std::string::npos) << question.detailed;
  EXPECT_EQ(rig.ui.messages[1].kind, ScriptedUi::Message::kInformation);
  EXPECT_EQ(rig.ui.messages[1].text, "Download declined; nothing was sent");

  EXPECT_EQ(rig.device.requests, (Strings{"G CONFIG"}));
  EXPECT_FALSE(std::filesystem::exists(rig.dir.File("backups")));
}

// The expected requests are the read for the backup, a status, the write, a status, and the
// read-back. The backup must hold the device's image from before the write.
TEST(WindowDownload, YesBacksUpTheDeviceWritesAndReadsBack) {
  WindowRig rig;
  LoadFile(rig, "plant-a.cfg", WithNodeAddress(DeviceImage(), 1));
  // The merge keeps the device's communication block: nothing listed changes.
  rig.ui.question_answers = {true};
  rig.Window().OnDownloadToDevice();

  ASSERT_EQ(rig.ui.messages.size(), 2u);
  EXPECT_EQ(rig.ui.messages[0].informative,
            "Nothing listed would change.\nThe device's present configuration is kept as a backup first.");
  EXPECT_EQ(rig.ui.messages[0].detailed, "");
  const std::string backup = rig.dir.File("backups/RT610X_" + LocalStamp() + ".cfg");
  EXPECT_EQ(rig.ui.messages[1].kind, ScriptedUi::Message::kInformation);
  EXPECT_EQ(rig.ui.messages[1].text, "Writing completed");
  EXPECT_EQ(rig.ui.messages[1].informative, "Backup: " + backup + "\nVerified: the device holds the settings sent.");
  EXPECT_EQ(ReadWholeFile(backup), AsText(DeviceImage()));
  EXPECT_EQ(rig.device.requests, (Strings{"G CONFIG", "S", "P CONFIG", "S", "G CONFIG"}));

  // A second download in the same second keeps the first backup.
  rig.ui.messages.clear();
  // The second download falls in the same second as the first, so its name takes the "-2" suffix
  // and the first file stays as it was.
  rig.ui.question_answers = {true};
  rig.Window().OnDownloadToDevice();
  EXPECT_TRUE(std::filesystem::exists(rig.dir.File("backups/RT610X_" + LocalStamp() + "-2.cfg")));
  EXPECT_EQ(ReadWholeFile(backup), AsText(DeviceImage()));
}

// The file's model code 200 differs from the device's 6200. The question becomes a warning, and
// with nothing queued it is answered No.
TEST(WindowDownload, AnotherModelIsAWarningWhoseDefaultIsNo) {
  WindowRig rig;
  LoadFile(rig, "krt610.cfg", ConfigImage(200, 3, 2, 1, 25));
  rig.Window().OnDownloadToDevice();  // no answer: No
  ASSERT_EQ(rig.ui.messages.size(), 2u);
  EXPECT_EQ(rig.ui.messages[0].question, app::QuestionKind::kWarning);
  EXPECT_EQ(rig.ui.messages[0].text, "Download krt610.cfg (KRT610) to the RT610X on COM1?");
  EXPECT_EQ(rig.ui.messages[0].informative.rfind("The models differ: the configuration is for a KRT610, the device "
                                                 "is a RT610X. The device's model decides what is written.\n",
                                                 0),
            0u)
      << rig.ui.messages[0].informative;
  EXPECT_EQ(rig.device.requests, (Strings{"G CONFIG"}));
}

TEST(WindowDownload, ABackupThatCannotBeWrittenStopsTheDownload) {
  WindowRig rig;
  LoadFile(rig, "plant-a.cfg", DeviceImage());
  // A plain file at the backups path keeps the folder from being created. The error message begins
  // with that path.
  WriteWholeFile(rig.dir.File("backups"), "a file where the folder would be");
  rig.ui.question_answers = {true};
  rig.Window().OnDownloadToDevice();
  ASSERT_EQ(rig.ui.messages.size(), 2u);
  EXPECT_EQ(rig.ui.Transcript()[1],
            "error: Failed to write\nThe device's configuration could not be backed up; nothing was sent");
  EXPECT_EQ(rig.ui.messages[1].informative.rfind(rig.dir.File("backups") + ": ", 0), 0u)
      << rig.ui.messages[1].informative;
  EXPECT_EQ(rig.device.requests, (Strings{"G CONFIG"}));
}

// The backup every download of the rig's file makes first.
std::string FirstBackup(WindowRig& rig) {
  // Every download in these tests happens at the rig's fixed second, so the first backup always
  // gets the unsuffixed name.
  return rig.dir.File("backups/RT610X_" + LocalStamp() + ".cfg");
}

TEST(WindowDownload, AReadBackThatFailsSaysTheConfigurationWasWritten) {
  WindowRig rig;
  LoadFile(rig, "plant-a.cfg", DeviceImage());
  // The device goes away once it has heard the read-back's request.
  rig.port.after_write = [&rig](ByteView) {
    if (rig.device.requests.size() == 5) rig.port.SetGone(true);
  };
  rig.ui.question_answers = {true};
  rig.Window().OnDownloadToDevice();

  EXPECT_EQ(rig.device.requests, (Strings{"G CONFIG", "S", "P CONFIG", "S", "G CONFIG"}));
  ASSERT_EQ(rig.ui.messages.size(), 2u);
  EXPECT_EQ(rig.ui.messages[1].kind, ScriptedUi::Message::kError);
  const std::string said = rig.ui.Transcript()[1];
  EXPECT_EQ(said.rfind("error: The configuration was written, but it could not be read back to check it.\n", 0), 0u)
      << said;
  EXPECT_EQ(said.find("Failed to write"), std::string::npos) << said;
  const std::string& informative = rig.ui.messages[1].informative;
  const std::string backupLine = "\nBackup: " + FirstBackup(rig);
  ASSERT_GT(informative.size(), backupLine.size()) << informative;
  EXPECT_EQ(informative.substr(informative.size() - backupLine.size()), backupLine) << informative;
  EXPECT_EQ(ReadWholeFile(FirstBackup(rig)), AsText(DeviceImage()));
}

// The device changes one byte after the download; the read-back says what
// that means, above the backup's line.
TEST(WindowDownload, ReadBackSaysWhatTheDeviceChanged) {
  // Shared by every case where the image read back is not the one sent.
  const std::string failed = "error: Failed to write\nVerify failed: the device holds other settings than were sent";
  // Each case changes one byte after the download. A listed byte shows its row change. The high
  // byte of the home view counts as hidden. A reserved byte still verifies but is counted outside
  // the listing. A changed model code makes the read-back fail to load.
  const struct {
    const char* what;
    std::size_t offset;
    std::string said;
    std::string informs;
  } cases[] = {
      {"a listed setting: the node address", 122, failed, "Modbus-RTU / Node address: 1 -> 2\n"},
      {"a setting the listing shows alike: the home view's high byte", 110, failed,
       "1 byte of settings differs where the listing shows the same value.\n"},
      {"a reserved byte", 123, "information: Writing completed",
       "\nVerified: the device holds the settings sent. 1 byte differs outside the listing (header, communication "
       "block, reserved bytes)."},
      {"the model code: the image no longer loads", 7, failed,
       "The configuration read back cannot be loaded: Illegal data (Error code: 01)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WindowRig rig;
    LoadFile(rig, "plant-a.cfg", DeviceImage());
    // The fake device changes the byte at this offset once the download is done, so the read-back
    // differs only there.
    rig.device.change_after_download = c.offset;
    rig.ui.question_answers = {true};
    rig.Window().OnDownloadToDevice();
    ASSERT_EQ(rig.ui.messages.size(), 2u);
    EXPECT_EQ(rig.ui.Transcript()[1], c.said);
    const std::string& informative = rig.ui.messages[1].informative;
    EXPECT_NE(informative.find(c.informs), std::string::npos) << informative;
    EXPECT_NE(informative.find("Backup: " + FirstBackup(rig)), std::string::npos) << informative;
  }
}

TEST(WindowDownload, AFailureAfterTheBackupNamesIt) {
  WindowRig rig;
  LoadFile(rig, "plant-a.cfg", DeviceImage());
  // The device fails the exchange with error 5, which the message shows as code 05. The backup was
  // made before the failure, so it is still named and holds the device's image.
  rig.device.error_after_download = 5;
  rig.ui.question_answers = {true};
  rig.Window().OnDownloadToDevice();
  ASSERT_EQ(rig.ui.messages.size(), 2u);
  EXPECT_EQ(rig.ui.Transcript()[1], "error: Failed to write\nDevice error (Error code: 05)");
  EXPECT_EQ(rig.ui.messages[1].informative, "Backup: " + FirstBackup(rig));
  EXPECT_EQ(ReadWholeFile(FirstBackup(rig)), AsText(DeviceImage()));
}

// Clicks the progress dialog's Cancel on the window's thread, from the worker;
// the button's text afterwards, empty when it is disabled or the dialog is gone
// (it must stay until the exchange has ended).
QString ClickProgressCancel() {
  // A BlockingQueuedConnection runs the lambda on the window's thread and waits for it to finish.
  // Calling this from the window's own thread would deadlock, which is why only worker-side code
  // calls it. The text is read after the click, so it reflects the button's new state.
  QString text;
  QMetaObject::invokeMethod(
      qApp,
      [&text] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
          auto* progress = qobject_cast<app::OperationProgressDialog*>(widget);
          if (progress == nullptr || !progress->isVisible()) continue;
          progress->CancelButton()->click();
          const bool usable = progress->isVisible() && progress->CancelButton()->isEnabled();
          text = usable ? progress->CancelButton()->text() : QString();
        }
      },
      Qt::BlockingQueuedConnection);
  return text;
}

// Presses the progress dialog's Cancel, on the window's thread, at one point
// of the download: before the write, just after it, or as the read-back starts.
class CancellingCom : public link::RTCom {
 public:
  using RTCom::RTCom;
  // Tests that do not set a moment get the cancel right after the write.
  enum When { kBeforeWrite, kAfterWrite, kOnReadBack } when = kAfterWrite;

  int WriteConfig(const Bytes& image, int size, int* errorCode) override {
    if (when == kBeforeWrite) PressCancel();
    // The cancel is pressed on one side of the real write or the other, so the same exchange
    // reaches the device in every case.
    const int written = RTCom::WriteConfig(image, size, errorCode);
    if (when == kAfterWrite) PressCancel();
    return written;
  }
  int ReadConfig(Bytes& image) override {
    // The first read is the one made before the download for the backup, so the second read is the
    // read-back.
    if (++reads_ == 2 && when == kOnReadBack) PressCancel();
    return RTCom::ReadConfig(image);
  }

 private:
  static void PressCancel() { ClickProgressCancel(); }
  int reads_ = 0;
};

// A cancel before the write means nothing was written, so the result is a failure. Later cancels
// report the write as done but never claim it was verified. In every case the backup is named
// last.
TEST(WindowDownload, ACancelNeverClaimsACheckAndNamesTheBackup) {
  const struct {
    CancellingCom::When when;
    const char* text;
    const char* informative;
  } cases[] = {
      {CancellingCom::kBeforeWrite, "Failed to write", "Cancelled: nothing was written."},
      {CancellingCom::kAfterWrite, "Writing completed",
       "The cancel came too late: the device had the whole configuration already.\n"
       "Not verified: cancelled before the check was complete."},
      {CancellingCom::kOnReadBack, "Writing completed", "Not verified: cancelled before the check was complete."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.informative);
    WindowRig rig(std::nullopt, [](link::Port& port, link::PortResolver resolver) {
      return std::make_unique<CancellingCom>(port, std::move(resolver));
    });
    dynamic_cast<CancellingCom&>(rig.Window().Com()).when = c.when;
    LoadFile(rig, "plant-a.cfg", DeviceImage());
    rig.ui.question_answers = {true};
    rig.Window().OnDownloadToDevice();
    ASSERT_EQ(rig.ui.messages.size(), 2u);
    EXPECT_EQ(rig.ui.messages[1].kind, ScriptedUi::Message::kInformation);
    EXPECT_EQ(rig.ui.messages[1].text, c.text);
    EXPECT_EQ(rig.ui.messages[1].informative, std::string(c.informative) + "\nBackup: " + FirstBackup(rig));
  }
}

// The progress dialog's Cancel pressed once the last block is on the line:
// the dialog says it is too late and offers to stop waiting; pressed again,
// the wait for the device's verdict ends.
TEST(WindowDownload, CancelAfterTheLastBlockWaitsForTheVerdictUnlessPressedAgain) {
  // Host writes of a download: 'G' CONFIG (request, ENQ, ACK, ACK, EOT),
  // status (request, ENQ, ACK, EOT), 'P' request, two data blocks (11, 12), status request (13).
  constexpr std::size_t kNever = 0;
  const struct {
    const char* name;
    std::size_t second_press_after_write;
    const char* text;
    const char* informative;
  } cases[] = {
      {"pressed once", kNever, "Writing completed",
       "The cancel came too late: the device had the whole configuration already.\n"
       "Not verified: cancelled before the check was complete."},
      {"pressed again", 13, "The configuration was sent completely; the device's verdict is unknown.",
       "Cancelled while the device gave its verdict. Upload from the device to see what it holds."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRig rig;
    LoadFile(rig, "plant-a.cfg", DeviceImage());
    // The device's delay keeps it waiting long enough for the presses to land while it is still
    // busy.
    rig.device.delay_ms = 5;
    std::size_t writes = 0;
    QString buttonAfterFirstPress;
    rig.port.after_write = [&](ByteView) {
      ++writes;
      // By the host write count in the comment above, write 12 is the last data block. The first
      // press then turns Cancel into "Stop waiting". A second press at write 13, the status
      // request, gives up waiting for the verdict. Either way no read-back is made.
      if (writes == 12) buttonAfterFirstPress = ClickProgressCancel();
      if (writes == c.second_press_after_write) ClickProgressCancel();
    };
    rig.ui.question_answers = {true};
    rig.Window().OnDownloadToDevice();
    EXPECT_EQ(buttonAfterFirstPress.toStdString(), "Stop waiting");
    ASSERT_EQ(rig.ui.messages.size(), 2u);
    EXPECT_EQ(rig.ui.messages[1].kind, ScriptedUi::Message::kInformation);
    EXPECT_EQ(rig.ui.messages[1].text, c.text);
    EXPECT_EQ(rig.ui.messages[1].informative, std::string(c.informative) + "\nBackup: " + FirstBackup(rig));
    EXPECT_EQ(rig.device.requests, (std::vector<std::string>{"G CONFIG", "S", "P CONFIG", "S"}));
  }
}

// While the device keeps silent the progress dialog counts the seconds,
// instead of a bar that seems to have stopped.
TEST(DeviceProgress, TheDialogCountsTheSecondsOfASilentDevice) {
  // The worker sets three waiting seconds, then blocks until the dialog's own ticker has shown "(3
  // s)" on the window's thread, giving up after 60 s. The worker's result of 7 must come back
  // unchanged.
  QWidget parent;
  link::CancelFlag cancel{0};
  link::CancelFlag insist{0};
  app::DeviceActivity activity;
  QString label;
  const int result =
      app::RunDeviceOperation(&parent, QStringLiteral("Upload from device"), cancel, insist, activity, [&] {
        activity.waiting_seconds.store(3);
        // Held until the dialog's own ticker has shown it, on the window's thread.
        QMetaObject::invokeMethod(
            qApp,
            [&label] {
              (void)QTest::qWaitFor(
                  [&label] {
                    for (QWidget* widget : QApplication::topLevelWidgets()) {
                      if (auto* progress = qobject_cast<app::OperationProgressDialog*>(widget))
                        label = progress->labelText();
                    }
                    return label.contains(QStringLiteral("(3 s)"));
                  },
                  60000);
            },
            Qt::BlockingQueuedConnection);
        return 7;
      });
  EXPECT_EQ(result, 7);
  EXPECT_EQ(label.toStdString(), "Upload from device\u2026 waiting for the device (3 s)");
}

TEST(WindowDownload, TheQuestionAndItsAnswerInJapanese) {
  // The translations stay loaded for the whole test. The file's model differs from the device's,
  // so the question is a warning, and with nothing queued the download is declined.
  const app::Translations translations(app::Language::kJapanese);
  ASSERT_TRUE(translations.Loaded());
  WindowRig rig;
  LoadFile(rig, "plant-a.cfg", ConfigImage(200, 3, 2, 1, 25));
  rig.Window().OnDownloadToDevice();
  ASSERT_EQ(rig.ui.messages.size(), 2u);
  EXPECT_EQ(rig.ui.messages[0].text, "plant-a.cfg (KRT610) を COM1 の RT610X へ書き込みますか?");
  EXPECT_EQ(rig.ui.messages[0].informative.rfind("機種が異なります", 0), 0u) << rig.ui.messages[0].informative;
  EXPECT_EQ(rig.ui.messages[1].text, "書き込みを取りやめました。何も送信していません");
}

// The window on the real simulator over a pseudo-terminal, as port COM20.
class SimulatorWindow {
 public:
  // The simulator's pseudo-terminal is given to the window as temporary port 20, driven through a
  // real PosixPort.
  explicit SimulatorWindow(const std::vector<std::string>& simOptions)
      : settings(dir.File("KRTCFG.conf")), sim(simOptions) {
    app::WindowOptions options;
    options.discovery = EmptyDiscovery(dir);
    options.temporary_port = app::TemporaryPort{20, sim.DevicePath(), "simulator"};
    options.backup_folder = dir.File("backups");
    window = std::make_unique<app::CRTCFGDlg>(ui, settings, std::make_unique<link::PosixPort>(), std::move(options));
  }

  TempDir dir;
  SettingsStore settings;
  SimProcess sim;
  ScriptedUi ui;
  std::unique_ptr<app::CRTCFGDlg> window;
};

TEST(WindowDownloadOnSimulator, NoSendsNothingAndYesKeepsTheDevicesImage) {
  TempDir files;
  const std::string received = files.File("received.cfg");
  SimulatorWindow rig({"--model", "RT610X", "--received", received});
  ASSERT_FALSE(rig.sim.DevicePath().empty());
  // The upload fills the window's database with the simulator's image. That image is then copied
  // to compare against the single backup.
  rig.window->OnUploadFromDevice();
  ASSERT_EQ(rig.ui.Transcript(), Strings{"information: Reading completed"});
  Bytes before;
  rig.window->Database().CopyImage(before);

  rig.ui.question_answers = {false};
  // Answering No must leave no received file and no backups folder. Answering Yes must create
  // both, with exactly one backup that holds the image read by the upload.
  rig.window->OnDownloadToDevice();
  EXPECT_EQ(rig.ui.Transcript().back(), "information: Download declined; nothing was sent");
  EXPECT_FALSE(std::filesystem::exists(received));
  EXPECT_FALSE(std::filesystem::exists(rig.dir.File("backups")));

  rig.ui.question_answers = {true};
  rig.window->OnDownloadToDevice();
  EXPECT_EQ(rig.ui.messages.back().text, "Writing completed");
  EXPECT_TRUE(std::filesystem::exists(received));
  std::vector<std::filesystem::path> backups;
  for (const auto& entry : std::filesystem::directory_iterator(rig.dir.File("backups")))
    backups.push_back(entry.path());
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(ReadWholeFile(backups[0].string()), AsText(before));
  EXPECT_EQ(rig.ui.messages.back().informative,
            "Backup: " + backups[0].string() + "\nVerified: the device holds the settings sent.");
}

}  // namespace
}  // namespace krt::test
