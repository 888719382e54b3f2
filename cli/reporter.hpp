#pragma once
// The one place where the command-line tool turns result codes into the
// window's messages and into exit codes of the classes of sysexits.h.

#include <sysexits.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "messages/result_texts.hpp"

namespace krt::cli {

// Exit codes besides the sysexits classes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitDiffers = 1;       // diff: the two configurations differ (as diff(1))
inline constexpr int kExitCancelled = 130;   // ended by Ctrl-C, as a shell reports SIGINT
inline constexpr int kExitTerminated = 143;  // ended by SIGTERM, as a shell reports it

// The window's reason texts, shared: see messages/result_texts.hpp.
using messages::IsPortFailure;
using messages::Procedure;
using messages::ReasonText;

// "Failed to read" / "Failed to write".
std::string_view FirstLine(Procedure procedure);
// The exit code for a failure code of the procedure.
int ExitCode(Procedure procedure, int code);

// How much the tool says: -q keeps only failures, -v adds the port used.
enum class Verbosity { kQuiet, kNormal, kVerbose };

// What one command did, for --json: collected as the command runs and
// written as one object when it ends.
struct Outcome {
  std::string command;
  std::string port;  // the device path of the port used, when one was opened
  std::vector<std::string> files_written;
  std::optional<std::string> model;
  std::optional<std::string> format_version;
  std::optional<std::string> lcd_version;
  std::optional<std::string> backup;  // download: the backup of the device's previous configuration
  // download only: "verified", "differs", "failed", "not verified" (cancelled), "not requested"
  std::optional<std::string> verify;
  // download, verified: bytes outside the listing that the device holds otherwise
  std::optional<std::int64_t> other_bytes_differing;
  std::vector<std::string> message;  // on failure: the two lines (or the tool's own one)
  std::vector<std::string> reason;   // on failure: the lines under them
};

class Reporter {
 public:
  Reporter(std::ostream& out, std::ostream& err, Verbosity verbosity = Verbosity::kNormal, bool json = false)
      : out_(out), err_(err), verbosity_(verbosity), json_(json) {}

  // "Reading completed" / "Writing completed" on standard output.
  void ReadingCompleted();
  void WritingCompleted();
  // The window's two lines on standard error; returns the exit code.
  int Failure(Procedure procedure, int code, int deviceError = 0);
  // A failure of the tool's own (usage, existing file): one line, prefixed
  // with the program name; returns `exitCode`.
  int Problem(std::string_view text, int exitCode);
  // A further line under a failure (a detail or a hint).
  void Detail(std::string_view text);
  // The usage line and where help is found; returns EX_USAGE.
  int Usage(std::string_view problem);
  // A line on standard output that tells what was done (silent with -q and
  // --json, where the object says it).
  void Say(std::string_view text);
  // A line on standard output that -q never hides, since it is needed to
  // undo what was done (a backup); silent with --json, whose object says it.
  void Essential(std::string_view text);
  // A line on standard error shown only with -v.
  void Verbose(std::string_view text);
  // A notice on standard error (silent with -q).
  void Notice(std::string_view text);

  Outcome& Record() { return outcome_; }
  bool Json() const { return json_; }
  // Writes the --json object for a command that ended with `exitCode`.
  void Finish(int exitCode);

  std::ostream& Out() { return out_; }
  std::ostream& Err() { return err_; }

 private:
  bool Chatty() const { return verbosity_ != Verbosity::kQuiet && !json_; }

  std::ostream& out_;
  std::ostream& err_;
  Verbosity verbosity_;
  bool json_;
  Outcome outcome_;
  // Failure lines go to `reason` once the two lines are written.
  bool failed_ = false;
};

inline constexpr const char* kProgramName = "krtcfg-cli";

}  // namespace krt::cli
