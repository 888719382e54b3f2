/*
 * Turns result codes into exit codes and routes the tool's output. A table pairs each procedure's
 * failure codes with a sysexits class. Reporter writes human text to the out and err streams as
 * the verbosity and --json mode allow, and records failure lines in an Outcome: the first
 * failure's lines go into message and later lines into reason, switched by failed_. Failure,
 * Problem and Usage return the exit code so a command can return it directly. Finish then writes
 * the collected Outcome as one JSON object when --json is on.
 */
#include "cli/reporter.hpp"

#include "cli/json_writer.hpp"
#include "store/config_io.hpp"
#include "trend/trend_reader.hpp"
#include "trend/trend_writer.hpp"

namespace krt::cli {

namespace {

// The exit code for each result code; the reason text comes from the shared table.
struct ExitRow {
  // A code is read in the set of its own procedure, so a row matches only when both the procedure
  // and the code agree.
  Procedure procedure;
  int code;
  // The sysexits class returned for that failure.
  int exit_code;
};

// A device without short trend is refused like data the tool cannot take.
constexpr ExitRow kExitCodes[] = {
    {Procedure::kConfigRead, kReadCannotOpen, EX_NOINPUT},
    {Procedure::kConfigRead, kReadFailed, EX_NOINPUT},
    {Procedure::kConfigRead, kReadNotAccepted, EX_DATAERR},
    {Procedure::kConfigRead, kReadBadImage, EX_DATAERR},
    {Procedure::kConfigRead, kReadInternalError, EX_SOFTWARE},
    {Procedure::kConfigRead, kReadPortFailed, EX_UNAVAILABLE},
    {Procedure::kConfigRead, kReadCommFailed, EX_TEMPFAIL},
    {Procedure::kConfigWrite, kWriteCannotCreate, EX_CANTCREAT},
    {Procedure::kConfigWrite, kWriteFailed, EX_IOERR},
    {Procedure::kConfigWrite, kWriteNothing, EX_SOFTWARE},
    {Procedure::kConfigWrite, kWritePortFailed, EX_UNAVAILABLE},
    {Procedure::kConfigWrite, kWriteCommFailed, EX_TEMPFAIL},
    {Procedure::kConfigWrite, kWriteDeviceError, EX_PROTOCOL},
    {Procedure::kConfigWrite, kWriteNotAccepted, EX_DATAERR},
    {Procedure::kConfigWrite, kWriteBadImage, EX_DATAERR},
    {Procedure::kConfigWrite, kWriteDeclined, EX_DATAERR},
    {Procedure::kConfigWrite, kWriteBackupFailed, EX_CANTCREAT},
    {Procedure::kConfigWrite, kWriteVerifyFailed, EX_PROTOCOL},
    {Procedure::kTrendRead, trend::kReadPortFailed, EX_UNAVAILABLE},
    {Procedure::kTrendRead, trend::kReadCommFailed, EX_TEMPFAIL},
    {Procedure::kTrendRead, trend::kReadUnsupported, EX_DATAERR},
    {Procedure::kTrendRead, trend::kReadIllegalData, EX_DATAERR},
    {Procedure::kTrendWrite, trend::kWriteCannotOpen, EX_CANTCREAT},
    {Procedure::kTrendWrite, trend::kWriteFailed, EX_IOERR},
    {Procedure::kTrendWrite, trend::kWriteIllegalData, EX_DATAERR},
};

}  // namespace

std::string_view FirstLine(Procedure procedure) {
  return messages::Text(messages::FirstLine(procedure));
}

// This is a linear search of the table. Any pair not listed, including a code from another
// procedure's set, yields EX_SOFTWARE.
int ExitCode(Procedure procedure, int code) {
  for (const ExitRow& row : kExitCodes) {
    if (row.procedure == procedure && row.code == code) return row.exit_code;
  }
  return EX_SOFTWARE;
}

void Reporter::ReadingCompleted() {
  Say(messages::Text(messages::TextId::kReadingCompleted));
}

void Reporter::WritingCompleted() {
  Say(messages::Text(messages::TextId::kWritingCompleted));
}

// The two lines are always printed. They become the JSON message only if nothing failed before, so
// an earlier Problem or Usage text stays the message and these lines are not recorded.
int Reporter::Failure(Procedure procedure, int code, int deviceError) {
  const std::string reason = ReasonText(procedure, code, deviceError);
  err_ << cli::FirstLine(procedure) << '\n' << reason << '\n' << std::flush;
  if (!failed_) outcome_.message = {std::string(cli::FirstLine(procedure)), reason};
  failed_ = true;
  return ExitCode(procedure, code);
}

// After a failure, this text becomes a reason line under it. Otherwise it is the one-line message.
int Reporter::Problem(std::string_view text, int exitCode) {
  err_ << kProgramName << ": " << text << '\n' << std::flush;
  if (failed_) {
    outcome_.reason.emplace_back(text);
  } else {
    outcome_.message = {std::string(text)};
  }
  failed_ = true;
  return exitCode;
}

// Each detail is printed to standard error regardless of -q or --json.
void Reporter::Detail(std::string_view text) {
  err_ << text << '\n' << std::flush;
  if (failed_) {
    outcome_.reason.emplace_back(text);
  } else {
    // A detail before any failure line opens the failure (a failed verify).
    outcome_.message.emplace_back(text);
    failed_ = true;
  }
}

// Chatty is false under -q and under --json, so nothing is printed then.
void Reporter::Say(std::string_view text) {
  if (Chatty()) out_ << text << '\n' << std::flush;
}

void Reporter::Essential(std::string_view text) {
  if (!json_) out_ << text << '\n' << std::flush;
}

void Reporter::Verbose(std::string_view text) {
  if (verbosity_ == Verbosity::kVerbose) err_ << text << '\n' << std::flush;
}

// Notices go to standard error, so they never mix into the JSON object on standard output.
void Reporter::Notice(std::string_view text) {
  if (verbosity_ != Verbosity::kQuiet) err_ << kProgramName << ": " << text << '\n' << std::flush;
}

// Without --json nothing is written. Every human line has already gone out.
void Reporter::Finish(int exitCode) {
  if (!json_) return;
  JsonWriter json;
  const auto texts = [&json](const std::vector<std::string>& lines) {
    json.BeginArray();
    for (const std::string& line : lines) json.String(line);
    json.EndArray();
  };
  const auto optional = [&json](const char* key, const std::optional<std::string>& value) {
    if (value) json.Key(key).String(*value);
  };
  // ok is true only for kExitOk, so a diff that ends with kExitDiffers reports ok false and also
  // carries message and reason.
  json.BeginObject().Key("command").String(outcome_.command).Key("ok").Bool(exitCode == kExitOk);
  if (!outcome_.port.empty()) json.Key("port").String(outcome_.port);
  json.Key("files_written");
  texts(outcome_.files_written);
  optional("model", outcome_.model);
  optional("format_version", outcome_.format_version);
  optional("lcd_version", outcome_.lcd_version);
  optional("backup", outcome_.backup);
  optional("verify", outcome_.verify);
  // Written only when set, as for the optional strings above.
  if (outcome_.other_bytes_differing) json.Key("other_bytes_differing").Int(*outcome_.other_bytes_differing);
  if (exitCode != kExitOk) {
    json.Key("message");
    texts(outcome_.message);
    json.Key("reason");
    texts(outcome_.reason);
  }
  json.Key("exit_code").Int(exitCode).EndObject();
  out_ << json.Text() << '\n' << std::flush;
}

// Like Problem, only the first failure becomes the message. The usage lines are printed to
// standard error every time.
int Reporter::Usage(std::string_view problem) {
  if (!failed_) outcome_.message = {std::string(problem)};
  failed_ = true;
  err_ << kProgramName << ": " << problem << '\n'
       << "Usage: " << kProgramName << " [--port N|PATH] COMMAND [ARGUMENTS]\n"
       << "Try '" << kProgramName << " --help' for the commands and examples.\n"
       << std::flush;
  return EX_USAGE;
}

}  // namespace krt::cli
