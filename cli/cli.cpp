#include "cli/cli.hpp"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "base/version.hpp"
#include "cli/options.hpp"
#include "cli/reporter.hpp"
#include "cli/session.hpp"
#include "store/config_io.hpp"

namespace krt::cli {

namespace {

// The commands: name, number of arguments, the options that apply, the procedure.
struct Command {
  const char* name;
  std::size_t min_arguments;
  std::size_t max_arguments;
  bool force;
  bool verify;
  int (Session::*run)();
  const char* arguments_text;
  bool prints_data;  // its result is what it prints on standard output
};

constexpr Command kCommands[] = {
    {"upload", 1, 1, true, false, &Session::Upload, "OUT.cfg", false},
    {"download", 1, 1, false, true, &Session::Download, "IN.cfg", false},
    {"info", 1, 1, false, false, &Session::Info, "SOURCE", true},
    {"ports", 0, 0, false, false, &Session::Ports, "", true},
    {"set-port", 1, 1, false, false, &Session::SetPort, "N", false},
    {"export", 2, 2, true, false, &Session::Export, "IN.cfg OUT.csv", false},
    {"trend", 0, 1, true, false, &Session::Trend, "[OUT.csv]", false},
    {"show", 1, 1, false, false, &Session::Show, "SOURCE", true},
    {"diff", 2, 2, false, false, &Session::Diff, "OLD NEW", true},
    {"backups", 0, 0, false, false, &Session::Backups, "", true},
};

const Command* FindCommand(const std::string& name) {
  for (const Command& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

// Where the command's output argument stands, when it has one and it is given.
std::optional<std::size_t> OutputIndex(const Options& options) {
  const Command* command = FindCommand(options.command);
  if (command == nullptr || !command->force) return std::nullopt;
  const std::size_t index = command->min_arguments == 2 ? 1 : 0;
  if (options.arguments.size() <= index) return std::nullopt;
  return index;
}

// True when the command's data goes to standard output ("-" as its output).
bool DataOnStandardOutput(const Options& options) {
  const auto index = OutputIndex(options);
  return index && options.arguments[*index] == kStandardStream;
}

// /dev/stdout, /dev/fd/1 or the very file standard output was sent to is
// standard output: the data goes there alone, and the messages to standard error.
void NameStandardOutputAsSuch(Options& options, const CliEnvironment& env) {
  const auto index = OutputIndex(options);
  if (!index || !env.names_standard_output) return;
  std::string& output = options.arguments[*index];
  if (output != kStandardStream && env.names_standard_output(output)) output = kStandardStream;
}

// The command's result is what it prints: a closed standard output would lose it.
bool ResultOnStandardOutput(const Options& options) {
  const Command* command = FindCommand(options.command);
  return options.help || options.version || options.json || DataOnStandardOutput(options) ||
         (command != nullptr && command->prints_data) || (options.dry_run && options.command == "download");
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
  if (command == nullptr) {
    std::vector<std::string_view> names;
    for (const Command& c : kCommands) names.emplace_back(c.name);
    const std::string near = Nearest(options.command, names);
    return report.Usage("unknown command '" + options.command + "'" +
                        (near.empty() ? "" : " (did you mean " + near + "?)"));
  }
  std::string usage = command->name;
  if (*command->arguments_text != '\0') usage += std::string(" ") + command->arguments_text;
  if (options.arguments.size() < command->min_arguments) return report.Usage("missing argument: " + usage);
  if (options.arguments.size() > command->max_arguments) return report.Usage("too many arguments: " + usage);
  if (options.force && !command->force) return report.Usage(std::string("--force does not apply to ") + command->name);
  if (options.verify && !command->verify)
    return report.Usage(std::string("--verify does not apply to ") + command->name);
  if (options.no_verify && options.verify) return report.Usage("--verify and --no-verify do not go together");
  for (const auto& [given, name] :
       {std::pair{options.no_verify, "--no-verify"}, std::pair{options.no_backup, "--no-backup"},
        std::pair{options.dry_run, "--dry-run"}, std::pair{options.allow_other_model, "--allow-other-model"}}) {
    if (given && !command->verify) return report.Usage(std::string(name) + " applies to download only");
  }
  if (options.csv && std::string_view(command->name) != "show") return report.Usage("--csv applies to show only");
  if (options.csv && options.json) return report.Usage("--csv and --json do not go together");
  if (options.encoding && std::string_view(command->name) != "export" && std::string_view(command->name) != "trend")
    return report.Usage("--encoding applies to export and trend only");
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

// Standard output that never arrived (a full disk, a closed pipe) fails a
// command that would have ended well: a script would read nothing as an answer.
int CheckOutputArrived(CliEnvironment& env, Reporter& report, int code) {
  env.out->flush();
  const int error = env.out_error ? env.out_error() : 0;
  if ((error == 0 && env.out->good()) || (code != kExitOk && code != kExitDiffers)) return code;
  const int exitCode = report.Failure(Procedure::kConfigWrite, kWriteFailed);
  report.Detail(OutputPath(kStandardStream) + ": " + std::strerror(error != 0 ? error : EIO));
  return exitCode;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, CliEnvironment& env) {
  Options options;
  const std::optional<std::string> error = Parse(args, options);
  if (!error) NameStandardOutputAsSuch(options, env);
  if (!error && env.standard_output_closed && ResultOnStandardOutput(options)) {
    // Refused before anything is done: the result would go nowhere.
    Reporter report(*env.err, *env.err, Verbosity::kNormal, false);
    const int code = report.Failure(Procedure::kConfigWrite, kWriteFailed);
    report.Detail(OutputPath(kStandardStream) + ": " + std::strerror(EBADF) + " (standard output is closed)");
    return code;
  }
  bool ownJson = false;
  const Verbosity verbosity =
      options.quiet ? Verbosity::kQuiet : (options.verbose ? Verbosity::kVerbose : Verbosity::kNormal);
  std::ostream& messages = !error && DataOnStandardOutput(options) ? *env.err : *env.out;
  Reporter report(messages, *env.err, verbosity, options.json);
  report.Record().command = options.command;
  const int code = error ? report.Usage(*error) : RunCommand(options, env, report, ownJson);
  if (!ownJson) report.Finish(code);
  return CheckOutputArrived(env, report, code);
}

}  // namespace krt::cli
