/*
 * The session's commands that read a configuration or short trend from a file, standard input or
 * the device, then write a file or print what they found. A device exchange runs inside an
 * ExchangeScope on env_.exchanging, between progress_.Attach and progress_.Clear, and Cancelled()
 * is checked once it ends. Facts about the image go into report_.Record() for the --json result.
 * Download has the longest path: it reads the file, lets a callback compare it with the device's
 * image and approve the write, takes a backup, writes, then reads back and compares. Commands that
 * print their own JSON set printed_own_json_.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <map>
#include <sstream>
#include <string_view>
#include <system_error>

#include "base/bytes.hpp"
#include "base/model_table.hpp"
#include "cli/json_writer.hpp"
#include "cli/session.hpp"
#include "image/image_layout.hpp"
#include "store/backup.hpp"
#include "store/config_db.hpp"
#include "store/config_io.hpp"
#include "trend/trend_reader.hpp"
#include "trend/trend_writer.hpp"

namespace krt::cli {

// Uploads the device's configuration into the reader's database. It returns kExitOk, the exit code
// of a device failure reported as a failure to read, or the exit code of a cancel.
int Session::UploadConfig(link::RTCom& com, ConfigReader& reader) {
  SetUpCom(com);
  progress_.Attach(com, "Uploading");
  int read = 0;
  {
    // The scope keeps env_.exchanging non-zero only while the upload runs, so a signal during the
    // upload cancels it and does not end the program at once.
    const ExchangeScope exchange(env_.exchanging);
    read = reader.Upload();
  }
  if (read < 0) {
    const int code = DeviceFailure(com, Procedure::kConfigRead, read);
    // After the failure line, names what the device's image broke, when the reader recorded a
    // pattern.
    ExplainDeviceRefusal(reader.LastRefusal());
    return code;
  }
  progress_.Clear();
  // A Ctrl-C that did not make the upload fail is still reported here as a cancel, not as success.
  if (Cancelled()) return ReportCancelled();
  return kExitOk;
}

void Session::ExplainDeviceRefusal(const ImageRefusal& refusal) {
  // A refusal with no pattern adds no detail line.
  if (refusal.pattern != nullptr) report_.Detail("the device's configuration: " + DescribeRefusal(refusal));
}

namespace {

constexpr const char* kTextReplacedNote =
    "some device texts are not Shift-JIS: the UTF-8 file shows U+FFFD in their place (--encoding sjis keeps "
    "their bytes)";

std::string ModelName(int modelIndex) {
  return std::string(models::NameOf(modelIndex));
}

// Copies the model name, format version and LCD version into the outcome that the --json record
// and the report carry.
void RecordFacts(Outcome& outcome, const ImageFacts& facts) {
  outcome.model = ModelName(facts.model_index);
  outcome.format_version = facts.format;
  outcome.lcd_version = facts.lcd;
}

// The failure of a download's reading half (the upload before the merge,
// the read-back after the write) as a failure to read.
int ReadCodeOf(int writeCode) {
  // Maps a write code to the matching read code. Any code not listed, such as a verify failure,
  // counts as a bad image: kWriteCommFailed gives kReadCommFailed, while an unlisted code gives
  // kReadBadImage.
  switch (writeCode) {
    case kWritePortFailed:
      return kReadPortFailed;
    case kWriteCommFailed:
      return kReadCommFailed;
    case kWriteNotAccepted:
      return kReadNotAccepted;
    default:
      return kReadBadImage;
  }
}

}  // namespace

// The model code and format version come from fixed offsets of a copy of the image, read
// big-endian. Major 3 and minor 12 give "3.12". The LCD version gets an "x" suffix, so 2 and 5
// give "2.5x".
ImageFacts FactsOf(ConfigDB& db) {
  Bytes image;
  db.CopyImage(image);
  ImageFacts facts;
  facts.model_index = db.GetModelIndex();
  int lcdMajor = 0;
  int lcdMinor = 0;
  db.GetLcdVersion(lcdMajor, lcdMinor);
  facts.model_code = BeU16(image, image::kOffModelCode);
  facts.format =
      std::to_string(BeI16(image, image::kOffFormatMajor)) + "." + std::to_string(BeI16(image, image::kOffFormatMinor));
  facts.lcd = std::to_string(lcdMajor) + "." + std::to_string(lcdMinor) + "x";
  facts.stored_size = db.GetStoredSize(image);
  return facts;
}

int Session::Upload() {
  const std::string out = OutputPath(options_.arguments[0]);
  int exitCode = 0;
  // The output path is checked before the device is touched, so a refused path costs no upload.
  if (OutputBlocked(out, Procedure::kConfigWrite, exitCode)) return exitCode;
  ConfigDB db;
  link::RTCom com(*env_.port, Resolver());
  ConfigReader reader(db, com);
  if (const int uploaded = UploadConfig(com, reader); uploaded != kExitOk) return uploaded;
  report_.ReadingCompleted();
  RecordFacts(report_.Record(), FactsOf(db));
  ConfigWriter writer(db, com);
  // With --force an existing output file may be replaced; without it the writer's own check
  // applies.
  writer.SetReplace(options_.force);
  const int written = writer.WriteCfgFile(out);
  if (written < 0) return FileFailure(Procedure::kConfigWrite, written, writer.LastFileProblem());
  report_.Record().files_written.push_back(out);
  report_.WritingCompleted();
  return kExitOk;
}

std::string Session::BackupFolderInUse() const {
  // An empty backup_folder in the environment means the default folder.
  return env_.backup_folder.empty() ? DefaultBackupFolder() : env_.backup_folder;
}

int Session::Download() {
  const std::string& source = options_.arguments[0];
  ConfigDB db;
  link::RTCom com(*env_.port, Resolver());
  ConfigReader reader(db, com);
  const int read = reader.ReadCfgFile(InputPath(source));
  if (read < 0) return FileFailure(Procedure::kConfigRead, read, reader.LastFileProblem());
  if (!options_.dry_run) report_.ReadingCompleted();
  RecordFacts(report_.Record(), FactsOf(db));
  // Said only when asked for; a download that fails before its check has no verify result.
  if (options_.no_verify) report_.Record().verify = "not requested";
  SetUpCom(com);

  // Between the merge and the write: what would change, the model check and
  // the backup, each of which can stop the download with nothing sent.
  const std::string sourceModel = ModelName(db.GetModelIndex());
  ImageComparison preview;
  std::string deviceModel;
  bool otherModel = false;
  DownloadBackup backup;
  // With --no-backup the folder stays empty and no backup path is set.
  if (!options_.no_backup) backup.folder = BackupFolderInUse();
  backup.now = env_.now;
  // The callback gets the comparison of the device's image with the file. It keeps it for the
  // dry-run listing, notes the device's model and declines: always in a dry run, and for another
  // model unless --allow-other-model is given.
  const DownloadDecision decide = ApproveThenBackUp(
      [&](const ImageComparison& change) {
        preview = change;
        deviceModel = ModelName(change.old_model);
        otherModel = deviceModel != sourceModel && !options_.allow_other_model;
        if (options_.dry_run) return kWriteDeclined;
        return otherModel ? kWriteDeclined : kWriteOk;
      },
      backup);
  const std::string& backupPath = backup.path;

  progress_.Attach(com, options_.dry_run ? "Comparing" : "Downloading");
  ConfigWriter writer(db, com);
  int deviceError = 0;
  Bytes sent;
  int written = 0;
  {
    const ExchangeScope exchange(env_.exchanging);
    // `sent` receives the bytes written, which Verify later compares with what it reads back.
    written = writer.Download(deviceError, &sent, decide);
  }
  progress_.Clear();
  // A backup once written stays whatever follows, so it is always named.
  if (!backupPath.empty()) {
    report_.Record().backup = backupPath;
    report_.Record().files_written.push_back(backupPath);
  }
  // Checked before the differences, so a dry run for another model reports the refusal the real
  // download would meet, not a listing.
  if (written == kWriteDeclined && options_.dry_run && otherModel) {
    // A dry run predicts the download, which would be refused before any difference mattered.
    return report_.Problem("the file is for model " + sourceModel + ", the device is model " + deviceModel +
                               "; a download would be refused (--allow-other-model downloads it all the same)",
                           EX_DATAERR);
  }
  if (written == kWriteDeclined && options_.dry_run) {
    // The device is the old side and the file the new side of the listing.
    return ReportDifferences({"device", deviceModel}, {source, sourceModel}, preview);
  }
  if (written == kWriteDeclined && otherModel) {
    return report_.Problem("the file is for model " + sourceModel + ", the device is model " + deviceModel +
                               "; nothing was sent (--allow-other-model downloads it all the same)",
                           EX_DATAERR);
  }
  // The backup could not be written, so nothing was sent. The failure names the file problem and
  // the way round it.
  if (written == kWriteBackupFailed) {
    report_.Failure(Procedure::kConfigWrite, written);
    report_.Detail(DescribeFileProblem(backup.problem));
    report_.Detail("--no-backup downloads without a backup");
    return ExitCode(Procedure::kConfigWrite, written);
  }
  // A dry run never writes, so its device failures are mapped by ReadCodeOf and reported as
  // failures to read.
  if (written < 0 && options_.dry_run) {
    // A dry run only reads the device: its failures are failures to read.
    const int code = DeviceFailure(com, Procedure::kConfigRead, ReadCodeOf(written), deviceError);
    ExplainDeviceRefusal(writer.LastDeviceRefusal());
    return code;
  }
  if (written < 0) {
    // The backup path comes before the failure lines, so the user knows where the device's
    // previous configuration is kept.
    if (!backupPath.empty()) report_.Essential("Backup: " + backupPath);
    const int code = DeviceFailure(com, Procedure::kConfigWrite, written, deviceError);
    ExplainDeviceRefusal(writer.LastDeviceRefusal());
    return code;
  }
  report_.WritingCompleted();
  if (!backupPath.empty()) report_.Essential("Backup: " + backupPath);
  if (Cancelled()) {
    // The device's verdict was heard through the cancel; the check is what it skips.
    if (!options_.no_verify) report_.Record().verify = "not verified";
    return report_.Problem(
        // The verdict is said in this line too: with -q or --json it is the only one.
        std::string(kCancelTooLate) + " and accepted it" + (options_.no_verify ? "" : "; Not verified") +
            "; the port is released",
        CancelExitCode());
  }
  // With --no-verify a successful write is the end of the command.
  if (options_.no_verify) return kExitOk;

  // Read the image back and compare its listed settings with what was sent.
  progress_.Attach(com, "Verifying");
  ReadBackCheck check;
  int verified = 0;
  {
    const ExchangeScope exchange(env_.exchanging);
    verified = writer.Verify(sent, check);
  }
  progress_.Clear();
  if (Cancelled()) {
    report_.Record().verify = "not verified";
    return report_.Problem(
        "cancelled during the check: the configuration was written; Not verified; the port is released",
        CancelExitCode());
  }
  // The first detail explains the read-back: either it could not be loaded, or its model differs.
  // Each differing setting then gets a line, followed by the count of differing bytes outside the
  // listing.
  if (verified == kWriteVerifyFailed) {
    report_.Record().verify = "differs";
    report_.Failure(Procedure::kConfigWrite, verified);
    if (check.refused != 0) {
      report_.Detail("The configuration read back cannot be loaded: " +
                     ReasonText(Procedure::kConfigRead, ReadCodeOf(check.refused)));
    } else if (check.old_model != check.new_model) {
      report_.Detail("The models differ: " + ModelName(check.old_model) + " -> " + ModelName(check.new_model));
    }
    for (const listing::Difference& d : check.differences) report_.Detail(DifferenceLine(d));
    if (check.hidden_bytes > 0) report_.Detail(HiddenBytesLine(check.hidden_bytes));
    return ExitCode(Procedure::kConfigWrite, verified);
  }
  // Any other negative result means the read-back itself failed. It is mapped to a read code, and
  // a port or communication failure gets its hint.
  if (verified < 0) {
    report_.Record().verify = "failed";
    report_.Detail("Failed to verify");
    const int code = ReadCodeOf(verified);
    report_.Detail(ReasonText(Procedure::kConfigRead, code));
    if (code == kReadPortFailed) ExplainPortFailure(com);
    if (IsCommFailure(Procedure::kConfigRead, code)) ExplainCommFailure(com);
    return ExitCode(Procedure::kConfigRead, code);
  }
  report_.Record().verify = "verified";
  // Bytes that differ outside the listed settings do not fail the check. They are counted in the
  // record and named in the line below.
  report_.Record().other_bytes_differing = static_cast<std::int64_t>(check.other_bytes);
  std::string line = "Verified: the device holds the settings sent";
  if (check.other_bytes > 0) line += "; " + UnlistedBytesLine(check.other_bytes);
  report_.Say(line);
  return kExitOk;
}

int Session::Backups() {
  const std::string folder = BackupFolderInUse();
  std::vector<BackupEntry> entries;
  FileProblem problem;
  // A failure to list returns before printed_own_json_ is set, so RunCli still finishes the report
  // for it.
  if (ListBackups(folder, entries, problem) != kBackupOk)
    return report_.Problem("cannot list the backups: " + DescribeFileProblem(problem), EX_NOINPUT);
  // Set for the text listing too, so RunCli does not add its own closing report after the listing.
  printed_own_json_ = true;
  if (options_.json) {
    JsonWriter json;
    json.BeginObject().Key("folder").String(folder).Key("backups").BeginArray();
    for (const BackupEntry& e : entries) {
      json.BeginObject().Key("time").String(e.time).Key("model").String(e.model).Key("path").String(e.path).EndObject();
    }
    json.EndArray().EndObject();
    *env_.out << json.Text() << '\n' << std::flush;
    return kExitOk;
  }
  std::size_t width = 0;
  // The model column is padded to the longest model name so the paths line up. With models "A" and
  // "RT610X" the width is 6.
  for (const BackupEntry& e : entries) width = std::max(width, e.model.size());
  for (const BackupEntry& e : entries) {
    *env_.out << e.time << "  " << std::left << std::setw(static_cast<int>(width)) << e.model << "  " << e.path << '\n';
  }
  if (entries.empty()) *env_.out << "No backups in " << folder << '\n';
  *env_.out << std::flush;
  return kExitOk;
}

int Session::Info() {
  ConfigDB db;
  // A file, standard input or the device, as show takes them.
  const std::string& path = options_.arguments[0];
  // LoadSource reports its own failure, so its code is returned as it is.
  if (const int loaded = LoadSource(path, db); loaded != kExitOk) return loaded;

  const ImageFacts facts = FactsOf(db);
  const int modelIndex = facts.model_index;
  const std::string& format = facts.format;
  const std::string& lcd = facts.lcd;
  const int size = facts.stored_size;

  if (options_.json) {
    printed_own_json_ = true;
    JsonWriter json;
    // The object is built on one JsonWriter chain: each Key is followed by its value and the chain
    // ends with EndObject.
    json.BeginObject()
        .Key("file")
        .String(path)
        .Key("model")
        .String(ModelName(modelIndex))
        .Key("model_index")
        .Int(modelIndex)
        .Key("model_code")
        .Int(facts.model_code)
        .Key("format_version")
        .String(format)
        .Key("lcd_version")
        .String(lcd)
        .Key("stored_size")
        .Int(size)
        .EndObject();
    *env_.out << json.Text() << '\n' << std::flush;
    return kExitOk;
  }
  *env_.out << "File : " << path << '\n'
            << "Device Model : " << ModelName(modelIndex) << '\n'
            << "Format Ver. : " << format << '\n'
            << "LCD Ver. : " << lcd << '\n'
            << "Stored size : " << size << " bytes\n"
            << std::flush;
  return kExitOk;
}

int Session::Ports() {
  const std::vector<link::SerialPortEntry> present = NumberedPorts();
  const std::vector<std::string> labels = link::PortComboLabels(present);
  const int inUse = ReadPersistedPort(settings_);

  // One row per port number: the combo label, whether a device with that number is present, its
  // friendly name, and the device path the number resolves to.
  struct Row {
    int number;
    std::string label;
    std::string friendly;
    bool present;
    std::string device;
  };
  std::vector<Row> rows;
  // Read once: every row looks into the same map.
  const std::map<int, std::string> portMap = link::ReadPortMap(settings_);
  // Numbers 1 to kPortLabelCount always get a row, present or not. When two present entries share
  // a number, the later one's friendly name wins.
  for (int n = 1; n <= link::kPortLabelCount; ++n) {
    Row row{n, labels[static_cast<std::size_t>(n - 1)], {}, false, {}};
    for (const auto& entry : present) {
      if (entry.port_number == n) {
        row.present = true;
        row.friendly = entry.friendly_name;
      }
    }
    // A number with no present entry can still resolve, for example through a line in [PortMap].
    row.device = link::ResolvePortNumber(n, present, portMap, env_.discovery);
    rows.push_back(std::move(row));
  }
  // Ports beyond the window's 20 can still be used here.
  for (const auto& entry : present) {
    if (entry.port_number > link::kPortLabelCount) {
      rows.push_back({entry.port_number, entry.port_name + ":" + entry.friendly_name, entry.friendly_name, true,
                      link::ResolvePortNumber(entry.port_number, present, portMap, env_.discovery)});
    }
  }

  if (options_.json) {
    printed_own_json_ = true;
    JsonWriter json;
    json.BeginObject().Key("port_in_use").Int(inUse).Key("settings_file").String(settings_.Path()).Key("ports");
    json.BeginArray();
    for (const Row& row : rows) {
      json.BeginObject()
          .Key("number")
          .Int(row.number)
          .Key("label")
          .String(row.label)
          .Key("present")
          .Bool(row.present)
          .Key("friendly_name")
          .String(row.friendly)
          .Key("device")
          .String(row.device)
          .EndObject();
    }
    json.EndArray().EndObject();
    *env_.out << json.Text() << '\n' << std::flush;
    return kExitOk;
  }
  std::size_t width = 0;
  for (const Row& row : rows) width = std::max(width, row.label.size());
  // "* " marks the persisted port. The label column is padded to the longest label plus two
  // spaces.
  for (const Row& row : rows) {
    *env_.out << (row.number == inUse ? "* " : "  ") << std::left << std::setw(static_cast<int>(width + 2)) << row.label
              << row.device;
    // A USB adapter holds the device's bytes this long at every turn of the line.
    if (const auto timer = link::LatencyTimerMs(row.device, env_.discovery.sysfs_root)) {
      *env_.out << "  (latency timer " << *timer << " ms)";
    }
    *env_.out << '\n';
  }
  *env_.out << "* the port in use (COM" << inUse << "); settings: " << settings_.Path() << '\n' << std::flush;
  return kExitOk;
}

int Session::SetPort() {
  const std::string& text = options_.arguments[0];
  const auto number = PortNumberText(text);
  // Text that is not a number, or a number below 1, is a usage error, and the settings file is not
  // touched.
  if (!number || *number < 1) return report_.Usage("set-port needs a port number of 1 or more, not '" + text + "'");
  if (!WritePersistedPort(settings_, *number)) {
    const FileProblem& problem = settings_.LastProblem();
    // EFBIG is reported on its own: the settings file is too large to rewrite, so it is left as it
    // is.
    if (problem.error == EFBIG) {
      // Not a write that failed: the file is not touched at all.
      return report_.Problem(
          "the settings file " + settings_.Path() + " is too large (over 1 MiB); it is left as it is", EX_CANTCREAT);
    }
    report_.Failure(Procedure::kConfigWrite, kWriteFailed);
    // Without a path in the problem, only the settings file's name is given.
    report_.Detail(problem.path.empty() ? "Settings file: " + settings_.Path() : DescribeFileProblem(problem));
    return EX_CANTCREAT;
  }
  report_.Record().files_written.push_back(settings_.Path());
  // The number is resolved after it is saved, so the line reports the device the saved number now
  // stands for.
  const std::string device = link::ResolvePortNumber(*number, NumberedPorts(), settings_, env_.discovery);
  report_.Record().port = device;
  std::error_code ec;
  // An error from exists() counts as not present, the same as an empty device path.
  const bool present = !device.empty() && std::filesystem::exists(device, ec);
  std::string line = "Port: COM" + std::to_string(*number);
  if (!device.empty()) line += " (" + device + (present ? ")" : ", not present)");
  report_.Say(line);
  // The port stays saved and the exit code stays kExitOk. The notice only tells how to map or find
  // a device.
  if (!present) {
    // Chosen all the same: the device may be plugged in later.
    report_.Notice("COM" + std::to_string(*number) + " has no device on this machine now; 'krtcfg-cli ports' lists " +
                   "the ports present, and a line COM" + std::to_string(*number) + "=/dev/... in [PortMap] of " +
                   settings_.Path() + " maps the number to any device");
  }
  return kExitOk;
}

int Session::Export() {
  const std::string out = OutputPath(options_.arguments[1]);
  int exitCode = 0;
  if (OutputBlocked(out, Procedure::kConfigWrite, exitCode)) return exitCode;
  ConfigDB db;
  link::RTCom com(*env_.port, Resolver());  // the reader and writer need one; files never open it
  ConfigReader reader(db, com);
  const int read = reader.ReadCfgFile(InputPath(options_.arguments[0]));
  if (read < 0) return FileFailure(Procedure::kConfigRead, read, reader.LastFileProblem());
  report_.ReadingCompleted();
  RecordFacts(report_.Record(), FactsOf(db));
  ConfigWriter writer(db, com);
  writer.SetReplace(options_.force);
  // Without --encoding the CSV is written in Shift-JIS.
  const int written = writer.ExportCsv(out, options_.encoding.value_or(CsvEncoding::kShiftJis));
  if (written < 0) return FileFailure(Procedure::kConfigWrite, written, writer.LastFileProblem());
  report_.Record().files_written.push_back(out);
  report_.WritingCompleted();
  // A notice, not a failure: the file was written, but some device texts in it were replaced.
  if (writer.LastTextReplaced()) report_.Notice(kTextReplacedNote);
  return kExitOk;
}

int Session::Trend() {
  const bool named = !options_.arguments.empty();
  int exitCode = 0;
  // A named output is checked before the upload, so a refused path costs no device exchange.
  if (named && OutputBlocked(OutputPath(options_.arguments[0]), Procedure::kTrendWrite, exitCode)) return exitCode;
  if (!named) {
    // The file is named after the upload; its folder is checked before it.
    const std::string folder = env_.output_folder.empty() ? "." : env_.output_folder;
    struct stat info {};
    // Without a name, only the folder can be checked before the upload. A stat error gives its
    // errno, and a path that is not a folder gives ENOTDIR.
    const int error = ::stat(folder.c_str(), &info) != 0 ? errno : (S_ISDIR(info.st_mode) ? 0 : ENOTDIR);
    if (error != 0) return FileFailure(Procedure::kTrendWrite, trend::kWriteCannotOpen, {folder, error, {}, {}});
  }
  link::RTCom com(*env_.port, Resolver());
  SetUpCom(com);
  progress_.Attach(com, "Uploading short trend");
  trend::TrendReader reader(com);
  Bytes record;
  int modelIndex = 0;
  std::string baseName;
  int read = 0;
  {
    const ExchangeScope exchange(env_.exchanging);
    // The reader also returns the model index for the writer and the base name for a file this
    // command names itself.
    read = reader.Read(record, modelIndex, baseName);
  }
  if (read < 0) return DeviceFailure(com, Procedure::kTrendRead, read);
  progress_.Clear();
  if (Cancelled()) return ReportCancelled();

  std::string path;
  if (named) {
    path = OutputPath(options_.arguments[0]);
  } else {
    // An empty base name gives "trend.csv". With output_folder "out" the path becomes
    // "out/trend.csv".
    const std::string name = (baseName.empty() ? std::string("trend") : baseName) + ".csv";
    path = env_.output_folder.empty() ? name : env_.output_folder + "/" + name;
    // The full name is known only now, so the existing-file check runs after the upload.
    if (OutputBlocked(path, Procedure::kTrendWrite, exitCode)) return exitCode;
  }
  trend::TrendWriter writer;
  writer.SetReplace(options_.force);
  const int written = writer.Write(record, path, static_cast<unsigned int>(modelIndex),
                                   options_.encoding.value_or(CsvEncoding::kShiftJis));
  if (written < 0) {
    // Illegal trend data has no file problem to describe, so only the failure line is reported.
    if (written == trend::kWriteIllegalData) return report_.Failure(Procedure::kTrendWrite, written);
    return FileFailure(Procedure::kTrendWrite, written, writer.LastFileProblem());
  }
  report_.Record().files_written.push_back(path);
  report_.Record().model = ModelName(modelIndex);
  report_.WritingCompleted();
  if (writer.LastTextReplaced()) report_.Notice(kTextReplacedNote);
  // The path is printed only when the command chose it, since the user did not name it.
  if (!named) report_.Say("File : " + path);
  return kExitOk;
}

}  // namespace krt::cli
