// "Download to device": the device's present configuration is uploaded and
// merged, the user sees what will change and is asked, the device's
// configuration is backed up, the merged image is sent and read back.

#include <QFile>
#include <QStringList>
#include <ctime>
#include <optional>
#include <string>

#include "app/language.hpp"
#include "app/local_names.hpp"
#include "app/rtcfg_dlg.hpp"
#include "store/backup.hpp"
#include "store/image_compare.hpp"

namespace krt::app {
namespace {

// The rows that differ, one a line as the comparison shows them:
// "Group / Item: old -> new".
QString DifferenceText(const std::vector<listing::Difference>& differences) {
  const std::string noRow = CRTCFGDlg::tr("(none)").toStdString();
  QStringList lines;
  for (const listing::Difference& d : differences) lines << QString::fromStdString(listing::DifferenceLine(d, noRow));
  return lines.join(QChar(u'\n'));
}

}  // namespace

MessageText CRTCFGDlg::DownloadQuestion(const ImageComparison& change, int sourceModel) const {
  const QString source = db_->GetState() == FromFile ? FromLocal(FileNamePart(db_->GetFileName()))
                                                     : tr("the configuration uploaded from the device");
  const QString ownModel = QString::fromStdString(ModelName(sourceModel));
  const QString deviceModel = QString::fromStdString(ModelName(change.old_model));
  const int count = static_cast<int>(change.differences.size());
  QStringList informative;
  if (sourceModel != change.old_model) {
    informative << tr("The models differ: the configuration is for a %1, the device is a %2. "
                      "The device's model decides what is written.")
                       .arg(ownModel, deviceModel);
  }
  informative << (count == 0   ? tr("Nothing listed would change.")
                  : count == 1 ? tr("1 listed setting will change; see the details.")
                               : tr("%1 listed settings will change; see the details.").arg(count));
  if (change.hidden_bytes > 0) informative << QString::fromStdString(HiddenBytesText(change.hidden_bytes));
  informative << tr("The device's present configuration is kept as a backup first.");
  return {tr("Download %1 (%2) to the %3 on COM%4?")
              .arg(source, ownModel, deviceModel, QString::number(com_->port_number))
              .toStdString(),
          informative.join(QChar(u'\n')).toStdString(), DifferenceText(change.differences).toStdString()};
}

void CRTCFGDlg::OnDownloadToDevice() {
  const int sourceModel = db_->GetModelIndex();
  DownloadBackup backup;
  // Read here, on the window's thread, not on the worker's.
  backup.folder = backup_folder_.empty() ? DefaultBackupFolder() : backup_folder_;
  backup.now = now_;
  // Asked on the worker, between the merge and the write; the question
  // waits for the window's thread.
  const DownloadDecision decide = ApproveThenBackUp(
      [&](const ImageComparison& change) {
        bool agreed = false;
        QMetaObject::invokeMethod(
            this,
            [&] {
              const QuestionKind kind = sourceModel != change.old_model ? QuestionKind::kWarning : QuestionKind::kPlain;
              agreed = ui_.AskYesNo(DownloadQuestion(change, sourceModel), kind);
            },
            Qt::BlockingQueuedConnection);
        return agreed ? kWriteOk : kWriteDeclined;
      },
      backup);
  const std::string& backupPath = backup.path;

  int deviceError = 0;
  Bytes sent;
  ReadBackCheck check;
  std::optional<int> verified;  // empty: the device was not read back
  const int result = RunOnDevice(download_, [&] {
    const int written = writer_->Download(deviceError, &sent, decide);
    // The device is read back at once, while the progress dialog still shows.
    if (written == kWriteOk && cancel_.load() == 0) verified = writer_->Verify(sent, check);
    return written;
  });
  // A backup once written stays whatever follows, so every outcome names it.
  const QString backupLine = backupPath.empty() ? QString() : tr("Backup: %1").arg(FromLocal(backupPath));
  const auto withBackup = [&backupLine](const QString& text) {
    if (backupLine.isEmpty()) return text.toStdString();
    return (text.isEmpty() ? backupLine : text + QChar(u'\n') + backupLine).toStdString();
  };
  const bool cancelled = cancel_.load() != 0;
  // A cancel once the last block was on the line could not stop the device.
  const bool tooLate = cancelled && com_->DownloadDelivered();
  const QString tooLateLine = tr("The cancel came too late: the device had the whole configuration already.");
  if (result < 0 && tooLate && result != kWriteDeviceError) {
    // Cancelled again while the device gave its verdict: it may hold the new image.
    ui_.ShowInformation(
        {tr("The configuration was sent completely; the device's verdict is unknown.").toStdString(),
         withBackup(tr("Cancelled while the device gave its verdict. Upload from the device to see what it holds.")),
         {}});
    return;
  }
  if (result < 0 && cancelled && !tooLate) {
    ui_.ShowInformation(
        {TranslatedTextUtf8(TextId::kFailedToWrite), withBackup(tr("Cancelled: nothing was written.")), {}});
    return;
  }
  if (result == kWriteDeclined) {
    ui_.ShowInformation({TranslatedTextUtf8(TextId::kDownloadDeclined), {}, {}});
    return;
  }
  if (result == kWriteBackupFailed) {
    ShowFileFailure(TextId::kFailedToWrite, WriteErrorText(result, 0), backup.problem);
    return;
  }
  if (result < 0) {
    QStringList more;
    if (tooLate) more << tooLateLine;
    if (const std::string refused = DeviceRefusalText(writer_->LastDeviceRefusal()); !refused.empty())
      more << QString::fromStdString(refused);
    ShowFailure(TextId::kFailedToWrite, WriteErrorText(result, deviceError),
                messages::IsPortFailure(Procedure::kConfigWrite, result),
                messages::IsCommFailure(Procedure::kConfigWrite, result), withBackup(more.join(QChar(u'\n'))));
    return;
  }
  if (!verified || (*verified < 0 && cancelled)) {
    // Written, and the user stopped the check: nothing is claimed about what the device holds.
    const QString notVerified = tr("Not verified: cancelled before the check was complete.");
    ui_.ShowInformation({TranslatedTextUtf8(TextId::kWritingCompleted),
                         withBackup(!verified && tooLate ? tooLateLine + QChar(u'\n') + notVerified : notVerified),
                         {}});
    return;
  }
  if (*verified == kWriteVerifyFailed) {
    // An image read back that does not load is as far from what was sent as a changed row.
    QStringList found;
    if (check.refused != 0) {
      found << tr("The configuration read back cannot be loaded: %1")
                   .arg(QString::fromStdString(WriteErrorText(check.refused, 0)));
    } else {
      if (check.old_model != check.new_model) {
        found << tr("The models differ: %1 -> %2")
                     .arg(QString::fromStdString(ModelName(check.old_model)),
                          QString::fromStdString(ModelName(check.new_model)));
      }
      if (!check.differences.empty()) found << DifferenceText(check.differences);
      if (check.hidden_bytes > 0) found << QString::fromStdString(HiddenBytesText(check.hidden_bytes));
    }
    ui_.ShowError({TranslatedFailureMessage(TextId::kFailedToWrite, WriteErrorText(*verified, 0)),
                   withBackup(found.join(QChar(u'\n'))),
                   {}});
    return;
  }
  if (*verified < 0) {
    // The write is done; only the check could not be made.
    ShowFailure(tr("The configuration was written, but it could not be read back to check it.").toStdString(),
                WriteErrorText(*verified, 0), messages::IsPortFailure(Procedure::kConfigWrite, *verified),
                messages::IsCommFailure(Procedure::kConfigWrite, *verified), withBackup({}));
    return;
  }
  QString verifiedLine = tr("Verified: the device holds the settings sent.");
  if (check.other_bytes > 0) verifiedLine += QChar(u' ') + QString::fromStdString(UnlistedBytesText(check.other_bytes));
  const QString informative = backupLine.isEmpty() ? verifiedLine : backupLine + QChar(u'\n') + verifiedLine;
  ui_.ShowInformation({TranslatedTextUtf8(TextId::kWritingCompleted), informative.toStdString(), {}});
}

}  // namespace krt::app
