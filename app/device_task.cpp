#include "app/device_task.hpp"

#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <thread>

namespace krt::app {

OperationProgressDialog::OperationProgressDialog(const QString& operationName, QWidget* parent)
    : QProgressDialog(parent), operation_name_(operationName), cancel_button_(new QPushButton(tr("Cancel"))) {
  setWindowTitle(operationName);
  setLabelText(operationName + QStringLiteral("\u2026"));
  // Replacing the default button keeps its Escape shortcut beside the new
  // one, and two equal shortcuts cancel each other out: drop the first.
  setCancelButton(nullptr);
  setCancelButton(cancel_button_);
  // A busy bar: the length of an exchange is not known in advance.
  setRange(0, 0);
  setMinimumDuration(0);
  setAutoClose(false);
  setAutoReset(false);
  setWindowModality(Qt::ApplicationModal);
  // By default Cancel hides the dialog at once; it must stay until the worker ends.
  // Qt connects them by name, which a disconnect by member pointer does not find.
  disconnect(this, SIGNAL(canceled()), this, SLOT(cancel()));
  connect(this, &QProgressDialog::canceled, this, &OperationProgressDialog::ShowCancelling);
  setMinimumWidth(fontMetrics().averageCharWidth() * 40);
}

void OperationProgressDialog::ShowActivity(std::size_t bytesDone, int waitingSeconds) {
  if (cancel_requested_) return;
  if (waitingSeconds > 0) {
    setLabelText(tr("%1\u2026 waiting for the device (%2 s)").arg(operation_name_).arg(waitingSeconds));
  } else if (bytesDone == 0) {
    setLabelText(operation_name_ + QStringLiteral("\u2026"));
  } else {
    setLabelText(tr("%1\u2026 (%2 bytes)").arg(operation_name_).arg(bytesDone));
  }
}

void OperationProgressDialog::ShowCancelling() {
  cancel_requested_ = true;
  cancel_button_->setEnabled(false);
  setLabelText(tr("Cancelling\u2026"));
}

void OperationProgressDialog::ShowTooLate(int waitingSeconds) {
  QString text = tr("Too late to cancel: the device has the whole configuration. Waiting for its verdict\u2026");
  if (waitingSeconds > 0) text += QChar(u' ') + tr("(%1 s)").arg(waitingSeconds);
  setLabelText(text);
  if (too_late_shown_) return;
  too_late_shown_ = true;
  cancel_button_->setText(tr("Stop waiting"));
  cancel_button_->setEnabled(true);
}

void OperationProgressDialog::reject() {
  emit canceled();
}

int RunDeviceOperation(QWidget* parent, const QString& operationName, link::CancelFlag& cancel,
                       link::CancelFlag& insist, const DeviceActivity& activity,
                       const std::function<int()>& operation) {
  cancel.store(0);
  insist.store(0);
  OperationProgressDialog dialog(operationName, parent);
  // Connected before the dialog's own slot: the first press finds no cancel yet.
  QObject::connect(&dialog, &QProgressDialog::canceled, [&cancel, &insist] {
    link::CancelFlag& flag = cancel.load() == 0 ? cancel : insist;
    flag.store(1);
    flag.notify_all();
  });
  const auto update = [&dialog, &activity, &cancel, &insist] {
    if (cancel.load() != 0 && insist.load() == 0 && activity.last_block_sent.load()) {
      dialog.ShowTooLate(activity.waiting_seconds.load());
    } else if (insist.load() != 0) {
      dialog.ShowCancelling();
    } else {
      dialog.ShowActivity(activity.bytes_done.load(), activity.waiting_seconds.load());
    }
  };
  QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, update);

  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, &dialog, update);
  ticker.start(100);

  QEventLoop loop;
  int result = 0;
  dialog.show();
  std::thread worker([&] {
    result = operation();
    // Queued: the loop quits on its own thread once it runs again.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();

  ticker.stop();
  QObject::disconnect(&dialog, nullptr, nullptr, nullptr);
  dialog.hide();
  return result;
}

}  // namespace krt::app
