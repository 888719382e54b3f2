#pragma once
// The port selection dialog: COM1 to COM20 with the names of the ports
// present; OK puts the chosen number into the device command object.

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "link/rt_com.hpp"

class QComboBox;
class QFileSystemWatcher;
class QGroupBox;
class QPushButton;
class QTimer;

namespace krt::app {

// What the dialog asks its window for besides the port number.
struct PortListSource {
  // The drop-down entries, COM1 first (see link::PortComboLabels); asked
  // again whenever a device comes or goes while the dialog is open.
  std::function<std::vector<std::string>()> labels;
  // Folders whose changes mean a device came or went (/dev and the like).
  std::vector<std::string> watched_folders;
  // Gives a device path that is not in the list a port number; 0 when none is free.
  std::function<int(const std::string& devicePath)> add_device;
};

class CComDlg : public QDialog {
  Q_OBJECT

 public:
  // `labels`: the drop-down entries, COM1 first (see link::PortComboLabels).
  CComDlg(link::RTCom& com, const std::vector<std::string>& labels, QWidget* parent = nullptr);
  // A list that follows the devices plugged in and out, and "Other…".
  CComDlg(link::RTCom& com, PortListSource source, QWidget* parent = nullptr);

  QComboBox* PortList() const { return port_list_; }
  QPushButton* OkButton() const { return ok_button_; }
  QPushButton* CancelButton() const { return cancel_button_; }
  QPushButton* OtherButton() const { return other_button_; }

  // The entry the dialog selects for a port number; -1 for none.
  static int EntryForPort(int portNumber, int entryCount);

 public slots:
  void accept() override;

 private:
  void FillList(const std::vector<std::string>& labels);
  // Reads the list again, keeping the selected entry.
  void RefreshList();
  // Asks for a device path and selects the number it gets.
  void OnOther();

  link::RTCom& com_;
  PortListSource source_;
  QGroupBox* group_;
  QComboBox* port_list_;
  QPushButton* ok_button_;
  QPushButton* cancel_button_;
  QPushButton* other_button_ = nullptr;
  QFileSystemWatcher* watcher_ = nullptr;
  QTimer* settle_ = nullptr;
};

}  // namespace krt::app
