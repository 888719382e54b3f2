#include "cli/reporter.hpp"

#include "store/config_io.hpp"
#include "trend/trend_reader.hpp"
#include "trend/trend_writer.hpp"

namespace krt::cli {

namespace {

// The exit code for each result code; the reason text comes from the shared table.
struct ExitRow {
  Procedure procedure;
  int code;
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

int ExitCode(Procedure procedure, int code) {
  for (const ExitRow& row : kExitCodes) {
    if (row.procedure == procedure && row.code == code) return row.exit_code;
  }
  return EX_SOFTWARE;
}

void Reporter::ReadingCompleted() {
  out_ << messages::Text(messages::TextId::kReadingCompleted) << '\n' << std::flush;
}

void Reporter::WritingCompleted() {
  out_ << messages::Text(messages::TextId::kWritingCompleted) << '\n' << std::flush;
}

int Reporter::Failure(Procedure procedure, int code, int deviceError) {
  err_ << cli::FirstLine(procedure) << '\n' << ReasonText(procedure, code, deviceError) << '\n' << std::flush;
  return ExitCode(procedure, code);
}

int Reporter::Problem(std::string_view text, int exitCode) {
  err_ << kProgramName << ": " << text << '\n' << std::flush;
  return exitCode;
}

void Reporter::Detail(std::string_view text) {
  err_ << text << '\n' << std::flush;
}

int Reporter::Usage(std::string_view problem) {
  err_ << kProgramName << ": " << problem << '\n'
       << "Usage: " << kProgramName << " [--port N|PATH] COMMAND [ARGUMENTS]\n"
       << "Try '" << kProgramName << " --help' for the commands and examples.\n"
       << std::flush;
  return EX_USAGE;
}

}  // namespace krt::cli
