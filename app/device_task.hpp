#pragma once
// Device exchanges take up to tens of seconds. They run on a worker thread
// while a modal progress dialog keeps the window painted and closed to other
// commands; Cancel raises the protocol's cancel flag.

#include <QProgressDialog>
#include <atomic>
#include <cstddef>
#include <functional>

#include "link/transfer.hpp"

class QPushButton;

namespace krt::app {

// What the worker reports while an exchange runs; read by the dialog's ticker.
struct DeviceActivity {
  std::atomic<std::size_t> bytes_done{0};
  // Seconds the device has kept silent; 0 while it talks.
  std::atomic<int> waiting_seconds{0};
  // A download's last block is on the line: the device may take it whatever the user does.
  std::atomic<bool> last_block_sent{false};

  void Reset() {
    bytes_done.store(0);
    waiting_seconds.store(0);
    last_block_sent.store(false);
  }
};

class OperationProgressDialog : public QProgressDialog {
  Q_OBJECT

 public:
  OperationProgressDialog(const QString& operationName, QWidget* parent);

  // Shows how far the current message has come, or how long the device is silent.
  void ShowActivity(std::size_t bytesDone, int waitingSeconds);
  // Called when the user asks to stop.
  void ShowCancelling();
  // A cancel came after the last block: the device's verdict is still waited
  // for, and Cancel, pressed again, stops that wait.
  void ShowTooLate(int waitingSeconds);
  bool CancelRequested() const { return cancel_requested_; }
  QPushButton* CancelButton() const { return cancel_button_; }

 public slots:
  // Escape and the close box ask to cancel; the dialog itself stays until the
  // operation has really ended.
  void reject() override;

 private:
  QString operation_name_;
  QPushButton* cancel_button_;
  bool cancel_requested_ = false;
  bool too_late_shown_ = false;
};

// Runs `operation` on a worker thread and returns its result. While it runs,
// a modal progress dialog named `operationName` is shown over `parent`;
// its Cancel sets `cancel` to 1, and once the last block of a download is on
// the line, a second Cancel sets `insist`. `activity` feeds the progress text.
int RunDeviceOperation(QWidget* parent, const QString& operationName, link::CancelFlag& cancel,
                       link::CancelFlag& insist, const DeviceActivity& activity, const std::function<int()>& operation);

}  // namespace krt::app
