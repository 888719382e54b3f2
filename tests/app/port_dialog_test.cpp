// The port in sight: the window's port line, and a port dialog that shows
// device paths, follows devices plugged in and out, and takes a path of the
// user's own ("Other…"). Driven by key presses.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "app/com_dlg.hpp"
#include "app/rtcfg_dlg.hpp"
#include "app_test_support.hpp"
#include "link/port_discovery.hpp"
#include "link/port_map.hpp"

namespace krt::test {
namespace {

namespace fs = std::filesystem;
using app::CRTCFGDlg;

std::string PortLine(CRTCFGDlg& w) {
  return w.PortLine()->toolTip().toStdString();
}

void Activate(QWidget* w) {
  QApplication::setActiveWindow(w);
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
}

// Acts on the next input dialog as soon as it is up.
class OnInputDialog {
 public:
  explicit OnInputDialog(std::function<void(QInputDialog*)> action) : action_(std::move(action)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* ask = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
      if (ask == nullptr || !ask->isVisible()) return;
      timer_.stop();
      seen_ = true;
      action_(ask);
    });
    timer_.start(1);
  }
  bool Seen() const { return seen_; }

 private:
  std::function<void(QInputDialog*)> action_;
  QTimer timer_;
  bool seen_ = false;
};

// The entry whose text holds `part`; -1 when none does.
int EntryWith(QComboBox* list, const std::string& part) {
  for (int i = 0; i < list->count(); ++i) {
    if (list->itemText(i).toStdString().find(part) != std::string::npos) return i;
  }
  return -1;
}

TEST(PortLine, NamesThePortAndFollowsTheSetting) {
  WindowRig rig(4);
  const std::string link = rig.dir.File("sim-link");
  WriteWholeFile(link, "");
  rig.settings.SetString(link::kPortMapSection, "COM4", link);
  CRTCFGDlg& w = rig.Window();
  w.show();
  Activate(&w);
  // The line below the two groups, inside the window.
  EXPECT_GT(w.PortLine()->y(), w.Control(CRTCFGDlg::kIdTrendGroup)->geometry().bottom());
  EXPECT_LE(w.PortLine()->geometry().bottom(), w.height());
  // Read before the map was written: the window shows what it resolved then.
  EXPECT_EQ(PortLine(w).rfind("Port: COM4 (", 0), 0u) << PortLine(w);

  // Alt+P, one entry down, Enter.
  OnNextModal pick([](QWidget* modal) {
    auto* dialog = qobject_cast<app::CComDlg*>(modal);
    ASSERT_NE(dialog, nullptr);
    Activate(dialog);
    EXPECT_EQ(dialog->PortList()->currentIndex(), 3);
    QTest::keyClick(dialog->PortList(), Qt::Key_Down);
    QTest::keyClick(dialog, Qt::Key_Return);
  });
  QTest::keyClick(&w, Qt::Key_P, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return pick.Seen() && QApplication::activeModalWidget() == nullptr; }, 10000));
  EXPECT_EQ(w.Com().port_number, 5);
  EXPECT_EQ(PortLine(w), "Port: COM5 (" + rig.dir.File("dev") + "/ttyS4)");

  // And back to the mapped link; the closed dialog hands the focus back.
  Activate(&w);
  OnNextModal back([](QWidget* modal) {
    auto* dialog = qobject_cast<app::CComDlg*>(modal);
    ASSERT_NE(dialog, nullptr);
    Activate(dialog);
    QTest::keyClick(dialog->PortList(), Qt::Key_Up);
    QTest::keyClick(dialog, Qt::Key_Return);
  });
  QTest::keyClick(&w, Qt::Key_P, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return back.Seen() && QApplication::activeModalWidget() == nullptr; }, 10000));
  EXPECT_EQ(PortLine(w), "Port: COM4 (" + link + ")");
}

// A USB adapter as the kernel shows it: sysfs first, then its node in /dev.
void PlugUsb(const TempDir& dir, const std::string& name) {
  const fs::path device = dir.Path() / "sys/devices/pci0000:00/usb1/1-2/1-2:1.0" / name;
  fs::create_directories(device / "tty" / name);
  fs::create_directory_symlink(device, device / "tty" / name / "device");
  fs::create_directories(dir.Path() / "sys/class/tty");
  fs::create_directory_symlink(device / "tty" / name, dir.Path() / "sys/class/tty" / name);
  WriteWholeFile(dir.File("dev/" + name), "");
  fs::create_directories(dir.Path() / "dev/serial/by-id");
  fs::create_symlink("../../" + name, dir.Path() / "dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
}

void UnplugUsb(const TempDir& dir, const std::string& name) {
  fs::remove(dir.Path() / "sys/class/tty" / name);
  fs::remove_all(dir.Path() / "sys/devices/pci0000:00/usb1/1-2");
  fs::remove(dir.Path() / ("dev/" + name));
  fs::remove(dir.Path() / "dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
}

TEST(PortDialog, ShowsDevicePathsAndFollowsPlugging) {
  WindowRig rig;
  const std::string node = rig.dir.File("dev") + "/ttyUSB0";
  bool plugged = false;
  bool unplugged = false;
  OnNextModal watch([&](QWidget* modal) {
    auto* dialog = qobject_cast<app::CComDlg*>(modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(EntryWith(dialog->PortList(), node), -1);
    PlugUsb(rig.dir, "ttyUSB0");
    // The dialog reads the list again on its own while it is open.
    plugged = QTest::qWaitFor([&] { return EntryWith(dialog->PortList(), "(" + node + ")") >= 0; }, 10000);
    // Numbered once, by its stable name.
    const auto map = link::ReadPortMap(SettingsStore(rig.settings.Path()));
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->second, rig.dir.File("dev") + "/serial/by-id/usb-FTDI_FT232R-if00-port0");
    UnplugUsb(rig.dir, "ttyUSB0");
    unplugged = QTest::qWaitFor([&] { return EntryWith(dialog->PortList(), node) < 0; }, 10000);
    EXPECT_EQ(dialog->PortList()->count(), 20);
    QTest::keyClick(dialog, Qt::Key_Escape);
  });
  rig.Window().OnPortSetting();
  EXPECT_TRUE(watch.Seen());
  EXPECT_TRUE(plugged);
  EXPECT_TRUE(unplugged);
}

TEST(PortDialog, OtherGivesAPathANumberThroughThePortMap) {
  WindowRig rig;
  const std::string path = rig.dir.File("my-adapter");
  WriteWholeFile(path, "");
  CRTCFGDlg& w = rig.Window();
  w.show();
  Activate(&w);

  std::string selected;
  OnNextModal dialogUp([&](QWidget* modal) {
    auto* dialog = qobject_cast<app::CComDlg*>(modal);
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->OtherButton(), nullptr);
    Activate(dialog);
    OnInputDialog typePath([&](QInputDialog* ask) {
      Activate(ask);
      QTest::keyClicks(ask->findChild<QLineEdit*>(), QString::fromStdString(path));
      QTest::keyClick(ask, Qt::Key_Return);
    });
    QTest::keyClick(dialog, Qt::Key_O, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return typePath.Seen() && QApplication::activeModalWidget() == dialog; }, 10000));
    selected = dialog->PortList()->currentText().toStdString();
    Activate(dialog);
    QTest::keyClick(dialog, Qt::Key_Return);
  });
  QTest::keyClick(&w, Qt::Key_P, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialogUp.Seen() && QApplication::activeModalWidget() == nullptr; }, 10000));

  // The first free number: the rig's fake system has no port of its own.
  EXPECT_EQ(selected, "COM1: (" + path + ")");
  EXPECT_EQ(w.Com().port_number, 1);
  const SettingsStore stored(rig.settings.Path());
  EXPECT_EQ(stored.GetString(link::kPortMapSection, "COM1"), path);
  EXPECT_EQ(ReadPersistedPort(stored), 1);
  EXPECT_EQ(PortLine(w), "Port: COM1 (" + path + ")");
}

}  // namespace
}  // namespace krt::test
