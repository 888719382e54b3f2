/*
 * A modal dialog lets the user pick a port number from a drop-down whose entry i stands for number
 * i+1. OK writes that number into the RTCom's port_number, while Cancel leaves it untouched. The
 * entries come from the source's labels function: it is read once on construction and again by
 * RefreshList. When folders are given, every change in them restarts a single-shot timer, so a
 * burst of changes leads to one refresh after it settles. When add_device is set, an Other button
 * lets a typed device path be given a number, after which the list is read again and that number
 * selected.
 */
#include "app/com_dlg.hpp"

#include <QComboBox>
#include <QFileSystemWatcher>
#include <QGroupBox>
#include <QInputDialog>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "app/dialog_units.hpp"

namespace krt::app {
namespace {
constexpr int kSettleMs = 500;  // quiet time in /dev before the list is read again
}  // namespace

// Wraps the fixed labels in a function that returns them on every call, with no folders and no
// add_device, so neither the watcher nor the Other button is created.
CComDlg::CComDlg(link::RTCom& com, const std::vector<std::string>& labels, QWidget* parent)
    : CComDlg(com, PortListSource{[labels] { return labels; }, {}, {}}, parent) {}

CComDlg::CComDlg(link::RTCom& com, PortListSource source, QWidget* parent)
    : QDialog(parent), com_(com), source_(std::move(source)) {
  setWindowTitle(tr("Port setting"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setModal(true);

  const DialogUnits du(font());
  group_ = new QGroupBox(tr("COM port number"), this);
  group_->setGeometry(du.Rect(6, 2, 240, 36));
  StyleGroupBox(group_, du);

  port_list_ = new QComboBox(this);
  port_list_->setObjectName(QStringLiteral("1013"));
  port_list_->setEditable(false);
  port_list_->setMaxVisibleItems(10);
  // The list opens downwards from the box, so its height is that of the closed box.
  const QRect listRect = du.Rect(12, 18, 228, 18);
  // The height is the larger of the box's own size hint and 12 dialog units, not the rectangle's
  // 18.
  port_list_->setGeometry(listRect.x(), listRect.y(), listRect.width(),
                          std::max(port_list_->sizeHint().height(), du.Y(12)));
  FillList(source_.labels());

  ok_button_ = new QPushButton(tr("OK"), this);
  ok_button_->setGeometry(du.Rect(60, 48, 50, 14));
  ok_button_->setDefault(true);
  cancel_button_ = new QPushButton(tr("Cancel"), this);
  cancel_button_->setGeometry(du.Rect(144, 48, 50, 14));
  connect(ok_button_, &QPushButton::clicked, this, &CComDlg::accept);
  connect(cancel_button_, &QPushButton::clicked, this, &CComDlg::reject);

  setTabOrder(port_list_, ok_button_);
  setTabOrder(ok_button_, cancel_button_);
  if (source_.add_device) {
    // A device path the discovery does not list (a link, a pseudo-terminal).
    other_button_ = new QPushButton(tr("&Other\u2026"), this);
    other_button_->setGeometry(du.Rect(200, 48, 46, 14));
    connect(other_button_, &QPushButton::clicked, this, &CComDlg::OnOther);
    setTabOrder(cancel_button_, other_button_);
  }
  setFixedSize(du.Size(256, 71));

  // Example: port_number 3 with 5 entries selects entry 2; 0, or a number whose entry is past the
  // list, selects nothing (-1).
  port_list_->setCurrentIndex(EntryForPort(com_.port_number, port_list_->count()));

  if (!source_.watched_folders.empty()) {
    watcher_ = new QFileSystemWatcher(this);
    for (const std::string& folder : source_.watched_folders) watcher_->addPath(QString::fromStdString(folder));
    // A plugged adapter shows up as several changes (its node, then its
    // stable by-id name); the list is read once they have settled, so the
    // device is numbered by its stable name.
    settle_ = new QTimer(this);
    settle_->setSingleShot(true);
    settle_->setInterval(kSettleMs);
    connect(settle_, &QTimer::timeout, this, &CComDlg::RefreshList);
    // Each change restarts the timer, so changes less than kSettleMs apart keep postponing the
    // refresh; qOverload picks the start() that takes no interval.
    connect(watcher_, &QFileSystemWatcher::directoryChanged, settle_, qOverload<>(&QTimer::start));
  }
}

// Rewrites existing entries in place and adds or removes only at the end: with 3 entries and 5
// labels, texts 0 to 2 are replaced and 3 and 4 added; with 5 entries and 3 labels, entries 4 and
// 3 are removed.
void CComDlg::FillList(const std::vector<std::string>& labels) {
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const QString label = QString::fromStdString(labels[i]);
    const int entry = static_cast<int>(i);
    if (entry < port_list_->count()) {
      port_list_->setItemText(entry, label);
    } else {
      port_list_->addItem(label);
    }
  }
  while (port_list_->count() > static_cast<int>(labels.size())) port_list_->removeItem(port_list_->count() - 1);
}

void CComDlg::RefreshList() {
  const int selected = port_list_->currentIndex();
  FillList(source_.labels());
  // The index is kept, not the text; if the list shrank below it the last entry is taken, and with
  // no selection or an empty list the result stays -1.
  port_list_->setCurrentIndex(std::min(selected, port_list_->count() - 1));
}

void CComDlg::OnOther() {
  QInputDialog ask(this);
  ask.setWindowTitle(tr("Other port"));
  ask.setLabelText(tr("Device path (for example /dev/ttyUSB0):"));
  ask.setInputMode(QInputDialog::TextInput);
  if (ask.exec() != QDialog::Accepted) return;
  const std::string path = ask.textValue().trimmed().toStdString();
  // A path that is blank after trimming never reaches add_device.
  if (path.empty()) return;
  const int number = source_.add_device(path);
  RefreshList();
  // add_device answers 0 when no number is free, which this range check turns into no change of
  // selection; number n is entry n-1.
  if (number >= 1 && number <= port_list_->count()) port_list_->setCurrentIndex(number - 1);
}

// Numbers 1 to 20 map to entry number-1, numbers above 20 to the first entry, and below 1 or past
// entryCount give -1: 25 with 10 entries gives 0, 15 with 10 entries gives -1.
int CComDlg::EntryForPort(int portNumber, int entryCount) {
  if (portNumber < 1) return -1;
  const int entry = portNumber <= 20 ? portNumber - 1 : 0;
  return entry < entryCount ? entry : -1;
}

void CComDlg::accept() {
  // With nothing selected currentIndex is -1, so the stored number becomes 0.
  com_.port_number = port_list_->currentIndex() + 1;
  QDialog::accept();
}

}  // namespace krt::app
