#include "cli/cli.hpp"

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iomanip>
#include <map>
#include <sstream>
#include <string_view>
#include <system_error>

#include "base/bytes.hpp"
#include "base/model_table.hpp"
#include "base/settings.hpp"
#include "cli/json_writer.hpp"
#include "cli/reporter.hpp"
#include "image/image_layout.hpp"
#include "link/rt_com.hpp"
#include "store/config_db.hpp"
#include "store/config_io.hpp"
#include "trend/trend_reader.hpp"
#include "trend/trend_writer.hpp"

namespace krt::cli {

namespace {

std::string ModelName(int modelIndex) {
  return std::string(models::NameOf(modelIndex));
}

struct Options {
  std::optional<std::string> port;
  bool force = false;
  bool verify = false;
  bool json = false;
  bool quiet = false;
  bool verbose = false;
  bool help = false;
  bool version = false;
  std::string command;
  std::vector<std::string> arguments;
};

// Short options that take no value.
bool ShortFlag(char letter, Options& options) {
  switch (letter) {
    case 'h':
      options.help = true;
      return true;
    case 'V':
      options.version = true;
      return true;
    case 'f':
      options.force = true;
      return true;
    case 'q':
      options.quiet = true;
      return true;
    case 'v':
      options.verbose = true;
      return true;
    default:
      return false;
  }
}

// Parses the command line; the error text when it cannot be understood.
// Short options combine as usual: -fp5 is -f -p 5.
std::optional<std::string> Parse(const std::vector<std::string>& args, Options& options) {
  bool optionsEnded = false;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--force") {
      options.force = true;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--verify") {
      options.verify = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--port") {
      if (i + 1 >= args.size()) return "--port needs a port number or a device path";
      options.port = args[++i];
    } else if (arg.rfind("--port=", 0) == 0) {
      options.port = arg.substr(7);
    } else if (arg[1] == '-') {
      return "unknown option " + arg;
    } else {
      for (std::size_t k = 1; k < arg.size(); ++k) {
        if (arg[k] == 'p') {
          if (k + 1 < arg.size()) {
            options.port = arg.substr(k + 1);
          } else if (i + 1 < args.size()) {
            options.port = args[++i];
          } else {
            return "--port needs a port number or a device path";
          }
          break;
        }
        if (!ShortFlag(arg[k], options)) return "unknown option -" + std::string(1, arg[k]) + " in " + arg;
      }
    }
  }
  if (options.quiet && options.verbose) return "-q and -v do not go together";
  if (options.port && options.port->empty()) return "--port needs a port number or a device path";
  if (!positional.empty()) {
    options.command = positional.front();
    options.arguments.assign(positional.begin() + 1, positional.end());
  }
  return std::nullopt;
}

// "-" names the standard streams.
constexpr const char* kStandardStream = "-";
std::string OutputPath(const std::string& argument) {
  return argument == kStandardStream ? "/dev/stdout" : argument;
}
std::string InputPath(const std::string& argument) {
  return argument == kStandardStream ? "/dev/stdin" : argument;
}

// "0x" and `digits` upper-case hexadecimal digits (more when needed).
std::string Hex(std::size_t value, int digits) {
  std::ostringstream text;
  text << "0x" << std::uppercase << std::hex << std::setfill('0') << std::setw(digits) << value;
  return text.str();
}

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The number of a port written "3", "COM3" or "com3"; nothing for a device path.
std::optional<int> PortNumberText(std::string_view text) {
  if (text.size() > 3 && (text[0] == 'c' || text[0] == 'C') && (text[1] == 'o' || text[1] == 'O') &&
      (text[2] == 'm' || text[2] == 'M')) {
    text.remove_prefix(3);
  }
  if (!AllDigits(text)) return std::nullopt;
  return ParseInt32(text).value_or(0);
}

// The facts of the loaded configuration that every command reports alike.
struct ImageFacts {
  int model_index = 0;
  int model_code = 0;
  std::string format;
  std::string lcd;
  int stored_size = 0;
};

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

void RecordFacts(Outcome& outcome, const ImageFacts& facts) {
  outcome.model = ModelName(facts.model_index);
  outcome.format_version = facts.format;
  outcome.lcd_version = facts.lcd;
}

// Shows the bytes moved while an exchange runs, on one line that is
// cleared again at the end.
class Progress {
 public:
  Progress(std::ostream& err, bool enabled, std::function<void(std::string_view)> sink)
      : err_(err), enabled_(enabled), sink_(std::move(sink)) {}
  ~Progress() { Clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Attach(link::RTCom& com, const char* verb) {
    if (!enabled_) return;
    // A silent device takes seconds to give up on; say what is going on.
    Show(std::string("\r\x1b[K") + verb + ": waiting for the device on " + com.DevicePath());
    com.SetProgress([this, verb](std::size_t bytes) {
      const std::size_t blocks = (bytes + 1023) / 1024;
      Show(std::string("\r\x1b[K") + verb + ": " + std::to_string(bytes) + " bytes (" + std::to_string(blocks) +
           (blocks == 1 ? " block)" : " blocks)"));
    });
  }
  void Clear() {
    if (!shown_) return;
    Show("\r\x1b[K");  // back to the start, erase the line
    shown_ = false;
  }

 private:
  // Called from inside the exchange: never waits on the terminal.
  void Show(const std::string& text) {
    if (sink_) {
      sink_(text);
    } else {
      err_ << text << std::flush;
    }
    shown_ = true;
  }

  std::ostream& err_;
  bool enabled_;
  std::function<void(std::string_view)> sink_;
  bool shown_ = false;
};

// Marks a device exchange, during which a signal cancels the exchange
// (the port is released) instead of ending the program at once.
class ExchangeScope {
 public:
  explicit ExchangeScope(std::atomic<int>* exchanging) : exchanging_(exchanging) {
    if (exchanging_ != nullptr) exchanging_->fetch_add(1);
  }
  ~ExchangeScope() {
    if (exchanging_ != nullptr) exchanging_->fetch_sub(1);
  }
  ExchangeScope(const ExchangeScope&) = delete;
  ExchangeScope& operator=(const ExchangeScope&) = delete;

 private:
  std::atomic<int>* exchanging_;
};

// One run of a command: the parsed options and what the commands share.
class Session {
 public:
  Session(CliEnvironment& env, const Options& options, Reporter& report)
      : env_(env),
        options_(options),
        report_(report),
        settings_(env.settings_path.empty() ? DefaultSettingsPath() : env.settings_path),
        progress_(*env.err, env.show_progress && !options.quiet, env.progress_sink) {}

  int Upload();
  int Download();
  int Info();
  int Ports();
  int SetPort();
  int Export();
  int Trend();
  bool PrintedOwnJson() const { return printed_own_json_; }

 private:
  // Port numbers go through the port map.
  link::PortResolver Resolver() {
    return [this](int number) { return link::ResolvePortNumber(number, settings_, env_.discovery); };
  }
  // Points the device command object at the chosen port.
  void SetUpCom(link::RTCom& com);
  bool Cancelled() const { return env_.cancel != nullptr && env_.cancel->load() != 0; }
  int ReportCancelled() {
    const int code = env_.cancel != nullptr && env_.cancel->load() == SIGTERM ? kExitTerminated : kExitCancelled;
    return report_.Problem("cancelled; the port is released", code);
  }
  // Refuses an output that cannot be written, and an existing file without --force.
  bool OutputBlocked(const std::string& path, Procedure procedure, int& exitCode);
  // A failed file write: the two lines and the path with the system's reason.
  int FileFailure(Procedure procedure, int code, const FileProblem& problem);
  // Why the port could not be opened, and the fix when it is a permission.
  void ExplainPortFailure(link::RTCom& com);
  int DeviceFailure(link::RTCom& com, Procedure procedure, int code, int deviceError = 0);

  CliEnvironment& env_;
  const Options& options_;
  // Set by a command that wrote its own --json object (info, ports).
  bool printed_own_json_ = false;
  Reporter& report_;
  SettingsStore settings_;
  Progress progress_;
};

void Session::SetUpCom(link::RTCom& com) {
  if (!options_.port) {
    com.port_number = ReadPersistedPort(settings_);
    // On a virtual machine the on-board ttyS0 is often the console: say so
    // while the user never chose a port.
    const bool neverChosen = !settings_.GetString("RTCFG", "COM").has_value();
    if (neverChosen && com.port_number == kDefaultPort && com.DevicePath() == env_.discovery.dev_root + "/ttyS0") {
      report_.Notice("no port chosen yet, using COM1 (" + com.DevicePath() +
                     ", the on-board serial port); choose another with --port N|PATH or 'krtcfg-cli set-port N' "
                     "(see 'krtcfg-cli ports')");
    }
  } else if (const auto number = PortNumberText(*options_.port)) {
    com.port_number = *number;
  } else if (options_.port->find('/') == std::string::npos) {
    com.device_path = env_.discovery.dev_root + "/" + *options_.port;  // "ttyUSB0" for short
  } else {
    com.device_path = *options_.port;
  }
  com.SetCancelFlag(env_.cancel);
  report_.Record().port = com.DevicePath();
  if (com.device_path.empty()) {
    report_.Verbose("Port: COM" + std::to_string(com.port_number) + " (" + com.DevicePath() + ")");
  } else {
    report_.Verbose("Port: " + com.DevicePath());
  }
}

bool Session::OutputBlocked(const std::string& path, Procedure procedure, int& exitCode) {
  const OutputTarget target = InspectOutput(path);
  if (target.kind == OutputTarget::kRefused) {
    exitCode = report_.Failure(procedure, kWriteCannotCreate);
    report_.Detail(DescribeFileProblem(target.problem));
    return true;
  }
  if (target.kind != OutputTarget::kRegular || options_.force) return false;
  exitCode = report_.Problem(path + " exists; add --force to replace it", EX_CANTCREAT);
  if (target.links > 1) {
    report_.Detail("--force is needed: " + path + " has " + std::to_string(target.links) +
                   " hard links, and only this name gets the new data; the other names keep the old content");
  }
  if (target.read_only) {
    report_.Detail("--force is needed: " + path + " is read-only, so it is meant to stay as it is");
  }
  return true;
}

int Session::FileFailure(Procedure procedure, int code, const FileProblem& problem) {
  if (problem.error == EEXIST && !options_.force) {
    const int exitCode = report_.Problem(problem.path + " exists; add --force to replace it", EX_CANTCREAT);
    if (!problem.kept.empty()) report_.Detail(DescribeFileProblem(problem));
    return exitCode;
  }
  const int exitCode = report_.Failure(procedure, code);
  if (!problem.path.empty()) report_.Detail(DescribeFileProblem(problem));
  return exitCode;
}

void Session::ExplainPortFailure(link::RTCom& com) {
  const std::string path = com.DevicePath();
  const std::string why = com.LastPortError();
  report_.Detail(!why.empty() ? why : "Port: " + path);
  if (path.empty()) {
    report_.Detail("See 'krtcfg-cli ports' for the numbers in use, or give --port PATH.");
  } else if (com.LastPortFailure() == link::PortFailure::kPermission) {
    link::GroupFacts facts;
    facts.device_group = env_.device_group ? env_.device_group(path) : link::DeviceFileGroup(path);
    facts.membership =
        env_.group_membership ? env_.group_membership(facts.device_group) : link::SystemMembership(facts.device_group);
    for (const std::string& line : link::PermissionAdvice(path, facts)) report_.Detail(line);
  }
}

int Session::DeviceFailure(link::RTCom& com, Procedure procedure, int code, int deviceError) {
  progress_.Clear();
  if (Cancelled() && com.DownloadDelivered()) {
    // The device holds the new image already; only its verdict was not heard.
    return report_.Problem(
        "cancelled while the device gave its verdict: the configuration was sent completely, and the device's "
        "verdict is unknown; the port is released",
        kExitCancelled);
  }
  if (Cancelled()) return ReportCancelled();
  const int exitCode = report_.Failure(procedure, code, deviceError);
  if (IsPortFailure(procedure, code)) ExplainPortFailure(com);
  if (exitCode == EX_TEMPFAIL && com.DeviceSilent()) report_.Detail(link::SilentDeviceLine(com.PortLabel()));
  return exitCode;
}

int Session::Upload() {
  const std::string out = OutputPath(options_.arguments[0]);
  int exitCode = 0;
  if (OutputBlocked(out, Procedure::kConfigWrite, exitCode)) return exitCode;
  ConfigDB db;
  link::RTCom com(*env_.port, Resolver());
  SetUpCom(com);
  progress_.Attach(com, "Uploading");
  ConfigReader reader(db, com);
  int read = 0;
  {
    const ExchangeScope exchange(env_.exchanging);
    read = reader.Upload();
  }
  if (read < 0) return DeviceFailure(com, Procedure::kConfigRead, read);
  progress_.Clear();
  if (Cancelled()) return ReportCancelled();
  report_.ReadingCompleted();
  RecordFacts(report_.Record(), FactsOf(db));
  ConfigWriter writer(db, com);
  writer.SetReplace(options_.force);
  const int written = writer.WriteCfgFile(out);
  if (written < 0) return FileFailure(Procedure::kConfigWrite, written, writer.LastFileProblem());
  report_.Record().files_written.push_back(out);
  report_.WritingCompleted();
  return kExitOk;
}

int Session::Download() {
  ConfigDB db;
  link::RTCom com(*env_.port, Resolver());
  ConfigReader reader(db, com);
  const int read = reader.ReadCfgFile(InputPath(options_.arguments[0]));
  if (read < 0) return FileFailure(Procedure::kConfigRead, read, reader.LastFileProblem());
  report_.ReadingCompleted();
  RecordFacts(report_.Record(), FactsOf(db));
  report_.Record().verify = "not requested";
  SetUpCom(com);

  progress_.Attach(com, "Downloading");
  ConfigWriter writer(db, com);
  int deviceError = 0;
  Bytes sent;
  int written = 0;
  {
    const ExchangeScope exchange(env_.exchanging);
    written = writer.Download(deviceError, &sent);
  }
  if (written < 0) return DeviceFailure(com, Procedure::kConfigWrite, written, deviceError);
  progress_.Clear();
  report_.WritingCompleted();
  if (!options_.verify) return kExitOk;
  if (Cancelled()) return ReportCancelled();

  // Read the image back and compare it with what was sent.
  progress_.Attach(com, "Verifying");
  Bytes back;
  int again = 0;
  {
    const ExchangeScope exchange(env_.exchanging);
    again = com.ReadConfig(back);
  }
  progress_.Clear();
  if (Cancelled()) return ReportCancelled();
  if (again < 0) {
    report_.Record().verify = "failed";
    report_.Detail("Failed to verify");
    const int code = again == link::kComFailed ? kReadCommFailed : kReadPortFailed;
    report_.Detail(ReasonText(Procedure::kConfigRead, code));
    if (code == kReadPortFailed) ExplainPortFailure(com);
    return ExitCode(Procedure::kConfigRead, code);
  }
  std::size_t offset = 0;
  while (offset < sent.size() && offset < back.size() && sent[offset] == back[offset]) ++offset;
  if (offset == sent.size() && offset == back.size()) {
    report_.Record().verify = "verified";
    report_.Say("Verified: the device holds the " + std::to_string(sent.size()) + " bytes sent");
    return kExitOk;
  }
  report_.Record().verify = "differs";
  report_.Detail("Failed to verify");
  std::ostringstream text;
  if (offset < sent.size() && offset < back.size()) {
    text << "The device holds " << Hex(back[offset], 2) << " at offset " << offset << " (" << Hex(offset, 4) << "); "
         << Hex(sent[offset], 2) << " was sent";
  } else {
    text << "The device sent " << back.size() << " bytes back; " << sent.size()
         << " were sent (first difference at offset " << offset << ")";
  }
  report_.Detail(text.str());
  return EX_PROTOCOL;
}

int Session::Info() {
  ConfigDB db;
  link::RTCom com(*env_.port, Resolver());  // the reader needs one; a file read never opens it
  ConfigReader reader(db, com);
  const std::string& path = options_.arguments[0];
  const int read = reader.ReadCfgFile(InputPath(path));
  if (read < 0) return FileFailure(Procedure::kConfigRead, read, reader.LastFileProblem());

  const ImageFacts facts = FactsOf(db);
  const int modelIndex = facts.model_index;
  const std::string& format = facts.format;
  const std::string& lcd = facts.lcd;
  const int size = facts.stored_size;

  if (options_.json) {
    printed_own_json_ = true;
    JsonWriter json;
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
  std::vector<link::SerialPortEntry> present;
  link::CollectSerialPorts(present, settings_, env_.discovery);
  const std::vector<std::string> labels = link::PortComboLabels(present);
  const int inUse = ReadPersistedPort(settings_);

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
  for (int n = 1; n <= link::kPortLabelCount; ++n) {
    Row row{n, labels[static_cast<std::size_t>(n - 1)], {}, false, {}};
    for (const auto& entry : present) {
      if (entry.port_number == n) {
        row.present = true;
        row.friendly = entry.friendly_name;
      }
    }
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
  if (!number || *number < 1) return report_.Usage("set-port needs a port number of 1 or more, not '" + text + "'");
  if (!WritePersistedPort(settings_, *number)) {
    const FileProblem& problem = settings_.LastProblem();
    if (problem.error == EFBIG) {
      // Not a write that failed: the file is not touched at all.
      return report_.Problem(
          "the settings file " + settings_.Path() + " is too large (over 1 MiB); it is left as it is", EX_CANTCREAT);
    }
    report_.Failure(Procedure::kConfigWrite, kWriteFailed);
    report_.Detail(problem.path.empty() ? "Settings file: " + settings_.Path() : DescribeFileProblem(problem));
    return EX_CANTCREAT;
  }
  report_.Record().files_written.push_back(settings_.Path());
  const std::string device = link::ResolvePortNumber(*number, settings_, env_.discovery);
  report_.Record().port = device;
  std::error_code ec;
  const bool present = !device.empty() && std::filesystem::exists(device, ec);
  std::string line = "Port: COM" + std::to_string(*number);
  if (!device.empty()) line += " (" + device + (present ? ")" : ", not present)");
  report_.Say(line);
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
  const int written = writer.ExportCsv(out);
  if (written < 0) return FileFailure(Procedure::kConfigWrite, written, writer.LastFileProblem());
  report_.Record().files_written.push_back(out);
  report_.WritingCompleted();
  return kExitOk;
}

int Session::Trend() {
  const bool named = !options_.arguments.empty();
  int exitCode = 0;
  if (named && OutputBlocked(OutputPath(options_.arguments[0]), Procedure::kTrendWrite, exitCode)) return exitCode;
  if (!named) {
    // The file is named after the upload; its folder is checked before it.
    const std::string folder = env_.output_folder.empty() ? "." : env_.output_folder;
    struct stat info {};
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
    read = reader.Read(record, modelIndex, baseName);
  }
  if (read < 0) return DeviceFailure(com, Procedure::kTrendRead, read);
  progress_.Clear();
  if (Cancelled()) return ReportCancelled();

  std::string path;
  if (named) {
    path = OutputPath(options_.arguments[0]);
  } else {
    const std::string name = (baseName.empty() ? std::string("trend") : baseName) + ".csv";
    path = env_.output_folder.empty() ? name : env_.output_folder + "/" + name;
    if (OutputBlocked(path, Procedure::kTrendWrite, exitCode)) return exitCode;
  }
  trend::TrendWriter writer;
  writer.SetReplace(options_.force);
  const int written = writer.Write(record, path, static_cast<unsigned int>(modelIndex));
  if (written < 0) {
    if (written == trend::kWriteIllegalData) return report_.Failure(Procedure::kTrendWrite, written);
    return FileFailure(Procedure::kTrendWrite, written, writer.LastFileProblem());
  }
  report_.Record().files_written.push_back(path);
  report_.Record().model = ModelName(modelIndex);
  report_.WritingCompleted();
  if (!named) report_.Say("File : " + path);
  return kExitOk;
}

// The commands: name, number of arguments, the options that apply, the procedure.
struct Command {
  const char* name;
  std::size_t min_arguments;
  std::size_t max_arguments;
  bool force;
  bool verify;
  int (Session::*run)();
  const char* arguments_text;
};

constexpr Command kCommands[] = {
    {"upload", 1, 1, true, false, &Session::Upload, "OUT.cfg"},
    {"download", 1, 1, false, true, &Session::Download, "IN.cfg"},
    {"info", 1, 1, false, false, &Session::Info, "FILE.cfg"},
    {"ports", 0, 0, false, false, &Session::Ports, ""},
    {"set-port", 1, 1, false, false, &Session::SetPort, "N"},
    {"export", 2, 2, true, false, &Session::Export, "IN.cfg OUT.csv"},
    {"trend", 0, 1, true, false, &Session::Trend, "[OUT.csv]"},
};

}  // namespace

std::string HelpText() {
  return R"(Usage: krtcfg-cli [--port N|PATH] COMMAND [ARGUMENTS] [OPTIONS]

Moves configurations between KRT/RT panel controllers, parameter files (.cfg)
and CSV listings, and uploads the short-trend memory.

Commands:
  upload OUT.cfg          Upload the device's configuration and write it to OUT.cfg.
                            krtcfg-cli upload plant-a.cfg
                            krtcfg-cli --port /dev/ttyUSB0 upload plant-a.cfg
  download IN.cfg         Read IN.cfg and download it into the device, which keeps
                          its own header and communication settings.
                            krtcfg-cli download plant-a.cfg
                            krtcfg-cli --port 3 download plant-a.cfg --verify
  info FILE.cfg           Show model, format version, LCD version and stored size.
                            krtcfg-cli info plant-a.cfg
                            krtcfg-cli info plant-a.cfg --json
  ports                   List COM1 to COM20 with the ports present and the device
                          each number stands for.
                            krtcfg-cli ports
                            krtcfg-cli ports --json
  set-port N              Make COMN the port used when --port is not given.
                            krtcfg-cli set-port 3
  export IN.cfg OUT.csv   Write the configuration listing of IN.cfg as CSV.
                            krtcfg-cli export plant-a.cfg plant-a.csv
  trend [OUT.csv]         Upload the short trend and write it as CSV; without
                          OUT.csv the file is named after its oldest sample
                          (for example 20120307_143826.csv) in the current folder.
                            krtcfg-cli trend
                            krtcfg-cli --port 2 trend line-2.csv

Options:
  -p, --port N|PATH   Port number (3, COM3 or com3: through the port map) or
                      device path (/dev/ttyUSB0, or ttyUSB0 for short). Without
                      it the port chosen with set-port is used (COM1 at first).
  -f, --force         Replace an existing output file (upload, export, trend).
                      OUT may be - for standard output; IN may be - for
                      standard input (info, export, download).
      --verify        After a download, upload the image again and compare it
                      with the image sent.
      --json          One JSON object on standard output: what the command did
                      (files written, model, format and LCD version, the verify
                      result; on failure the message, reason and exit code).
                      Standard error keeps the human text.
  -q, --quiet         Say nothing but failures.
  -v, --verbose       Also name the port used.
  -h, --help          Show this help.
  -V, --version       Show the version.

Short options combine: -fp5 is -f -p 5.

Port numbers: on-board ports /dev/ttySk are COM(k+1); any other serial device
gets the lowest free number the first time it is seen and keeps it across
replugging (by its /dev/serial/by-id name). The assignments are kept in the
[PortMap] section of the settings file, where a number may also be mapped to
any path by hand, for example COM9=/tmp/krtcfg-sim.

Exit status: 0 success, 64 usage, 65 data refused, 66 input file missing or
unreadable, 69 port cannot be opened, 73 output cannot be created, 74 writing
failed, 75 communication failed, 76 the device reported an error, 130 cancelled
(Ctrl-C), 143 ended by SIGTERM.
)";
}

namespace {

const Command* FindCommand(const std::string& name) {
  for (const Command& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

// True when the command's data goes to standard output ("-" as its output).
bool DataOnStandardOutput(const Options& options) {
  const Command* command = FindCommand(options.command);
  if (command == nullptr || !command->force) return false;
  const std::size_t outputArgument = command->min_arguments == 2 ? 1 : 0;
  return options.arguments.size() > outputArgument && options.arguments[outputArgument] == kStandardStream;
}

// Runs the command; `ownJson` is set when it wrote its own --json object.
int RunCommand(const Options& options, CliEnvironment& env, Reporter& report, bool& ownJson) {
  if (options.help || options.command == "help") {
    ownJson = true;  // help and version are for people
    *env.out << HelpText() << std::flush;
    return kExitOk;
  }
  if (options.version) {
    ownJson = true;
    *env.out << kProgramName << ' ' << kVersion << '\n' << std::flush;
    return kExitOk;
  }
  if (options.command.empty()) return report.Usage("no command given");

  const Command* command = FindCommand(options.command);
  if (command == nullptr) return report.Usage("unknown command '" + options.command + "'");
  std::string usage = command->name;
  if (*command->arguments_text != '\0') usage += std::string(" ") + command->arguments_text;
  if (options.arguments.size() < command->min_arguments) return report.Usage("missing argument: " + usage);
  if (options.arguments.size() > command->max_arguments) return report.Usage("too many arguments: " + usage);
  if (options.force && !command->force) return report.Usage(std::string("--force does not apply to ") + command->name);
  if (options.verify && !command->verify)
    return report.Usage(std::string("--verify does not apply to ") + command->name);
  if (options.port && PortNumberText(*options.port).value_or(1) < 1)
    return report.Usage("--port needs a port number of 1 or more, or a device path");

  // With "-" the data goes to standard output, and the messages to standard error.
  CliEnvironment sessionEnv = env;
  if (DataOnStandardOutput(options)) sessionEnv.out = env.err;
  Session session(sessionEnv, options, report);
  const int code = (session.*(command->run))();
  ownJson = session.PrintedOwnJson();
  return code;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, CliEnvironment& env) {
  Options options;
  const std::optional<std::string> error = Parse(args, options);
  bool ownJson = false;
  const Verbosity verbosity =
      options.quiet ? Verbosity::kQuiet : (options.verbose ? Verbosity::kVerbose : Verbosity::kNormal);
  std::ostream& messages = !error && DataOnStandardOutput(options) ? *env.err : *env.out;
  Reporter report(messages, *env.err, verbosity, options.json);
  report.Record().command = options.command;
  const int code = error ? report.Usage(*error) : RunCommand(options, env, report, ownJson);
  if (!ownJson) report.Finish(code);
  return code;
}

}  // namespace krt::cli
