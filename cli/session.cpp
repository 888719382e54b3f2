/*
 * Holds the steps that several commands share. It numbers the ports present, points an RTCom at
 * the port chosen by --port or by the saved setting, and refuses outputs that should not be
 * overwritten. It also turns file, port and communication failures into Reporter lines with hints.
 * Each failure path first calls report_.Failure or Problem, which prints the heading and fixes the
 * exit code, and then adds Detail lines, which therefore land under it as reason lines.
 * DeviceFailure clears the progress line first and treats a cancel that came before the download
 * was delivered differently from one after.
 */
#include "cli/session.hpp"

#include <cerrno>
#include <utility>

#include "store/config_io.hpp"

namespace krt::cli {

namespace {
constexpr const char* kPortsPresentHint = "See 'krtcfg-cli ports' for the ports present.";
}  // namespace

// link::NumberPresentPorts numbers the ports present. Newly seen devices are saved to the port
// map, and a failed save is ignored.
std::vector<link::SerialPortEntry> Session::NumberedPorts() {
  link::PortNumbering numbering = link::NumberPresentPorts(settings_, env_.discovery);
  (void)link::SavePortMapEntries(settings_, numbering.added);  // a number not kept only loses its stability
  return std::move(numbering.ports);
}

// --port is read as either a number or a path. Without --port, the saved port number is used.
void Session::SetUpCom(link::RTCom& com) {
  if (!options_.port) {
    com.port_number = ReadPersistedPort(settings_);
    // On a virtual machine the on-board ttyS0 is often the console: say so
    // while the user never chose a port.
    const bool neverChosen = !settings_.GetString("RTCFG", "COM").has_value();
    // The notice appears only when the RTCFG/COM setting was never written, the number is
    // kDefaultPort, and it resolves to dev_root + "/ttyS0".
    if (neverChosen && com.port_number == kDefaultPort && com.DevicePath() == env_.discovery.dev_root + "/ttyS0") {
      report_.Notice("no port chosen yet, using COM1 (" + com.DevicePath() +
                     ", the on-board serial port); choose another with --port N|PATH or 'krtcfg-cli set-port N' "
                     "(see 'krtcfg-cli ports')");
    }
  } else if (const auto number = PortNumberText(*options_.port)) {
    // A number such as "COM3" is resolved later through port_number.
    com.port_number = *number;
  } else if (options_.port->find('/') == std::string::npos) {
    // A bare name without '/' is taken relative to dev_root.
    com.device_path = env_.discovery.dev_root + "/" + *options_.port;  // "ttyUSB0" for short
  } else {
    com.device_path = *options_.port;
  }
  // The cancel and insist flags are set for every way the port was chosen.
  com.SetCancelFlag(env_.cancel);
  com.SetInsistFlag(env_.cancel_again);
  report_.Record().port = com.DevicePath();
  // An empty device_path means the port was chosen by number, so the verbose line shows both the
  // number and the path it resolves to.
  if (com.device_path.empty()) {
    report_.Verbose("Port: COM" + std::to_string(com.port_number) + " (" + com.DevicePath() + ")");
  } else {
    report_.Verbose("Port: " + com.DevicePath());
  }
}

// Returns true, with exitCode set, when the command must stop. A refused target fails outright. An
// existing regular file stops the command unless --force is given. Any other kind of target, or
// --force, lets the command proceed.
bool Session::OutputBlocked(const std::string& path, Procedure procedure, int& exitCode) {
  const OutputTarget target = InspectOutput(path);
  if (target.kind == OutputTarget::kRefused) {
    exitCode = report_.Failure(procedure, kWriteCannotCreate);
    report_.Detail(DescribeFileProblem(target.problem));
    return true;
  }
  if (target.kind != OutputTarget::kRegular || options_.force) return false;
  exitCode = report_.Problem(path + " exists; add --force to replace it", EX_CANTCREAT);
  // The hard-link and read-only details only add reasons under the same "exists" problem.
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
  // An EEXIST from the write itself is reported with the same message as OutputBlocked. The file
  // problem is added only when something was kept.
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
  // The system's own reason is preferred. The bare path is shown only when no reason was recorded.
  report_.Detail(!why.empty() ? why : "Port: " + path);
  // An empty path means the number resolved to no device.
  if (path.empty()) {
    report_.Detail("See 'krtcfg-cli ports' for the numbers in use, or give --port PATH.");
  } else if (com.LastPortFailure() == link::PortFailure::kNotFound) {
    report_.Detail(kPortsPresentHint);
  } else if (com.LastPortFailure() == link::PortFailure::kPermission) {
    link::GroupFacts facts;
    // Lookups supplied by the environment take precedence over the system's group lookups.
    facts.device_group = env_.device_group ? env_.device_group(path) : link::DeviceFileGroup(path);
    facts.membership =
        env_.group_membership ? env_.group_membership(facts.device_group) : link::SystemMembership(facts.device_group);
    for (const std::string& line : link::PermissionAdvice(path, facts)) report_.Detail(line);
  }
}

int Session::DeviceFailure(link::RTCom& com, Procedure procedure, int code, int deviceError) {
  progress_.Clear();
  // tooLate means the cancel arrived after the whole download was on the line.
  const bool tooLate = Cancelled() && com.DownloadDelivered();
  // A device error is still reported as a failure even when the cancel came too late. Any other
  // code then gets the unknown-verdict problem instead.
  if (tooLate && code != kWriteDeviceError) {
    // The device holds the new image already; only its verdict was not heard.
    return report_.Problem(
        "cancelled while the device gave its verdict: the configuration was sent completely, and the device's "
        "verdict is unknown; the port is released",
        CancelExitCode());
  }
  // A cancel before delivery is reported only as a cancel, with no failure lines.
  if (Cancelled() && !tooLate) return ReportCancelled();
  const int exitCode = report_.Failure(procedure, code, deviceError);
  if (tooLate) report_.Detail(kCancelTooLate);
  if (IsPortFailure(procedure, code)) ExplainPortFailure(com);
  if (IsCommFailure(procedure, code)) ExplainCommFailure(com);
  return exitCode;
}

// A silent device gets three hint lines. Otherwise the fault line is shown only when it is
// non-empty.
void Session::ExplainCommFailure(link::RTCom& com) {
  if (com.DeviceSilent()) {
    report_.Detail(link::SilentDeviceLine(com.PortLabel()));
    report_.Detail(link::kSilentDeviceCheck);
    report_.Detail(kPortsPresentHint);
  } else if (const std::string why = link::ExchangeFaultLine(com.LastFault(), com.PortLabel()); !why.empty()) {
    report_.Detail(why);
  }
}

}  // namespace krt::cli
