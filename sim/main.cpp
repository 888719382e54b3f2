// krtcfg-sim: a simulated controller on a pseudo-terminal.

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "link/port_holder.hpp"
#include "link/standard_streams.hpp"
#include "sim/options.hpp"
#include "sim/pty_server.hpp"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnStopSignal(int) {
  g_stop = 1;
}

// The link is ours only while it still points at our device end.
void RemoveLink(const std::string& link, const std::string& target) {
  char buffer[4096];
  const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (n > 0 && std::string(buffer, static_cast<std::size_t>(n)) == target) unlink(link.c_str());
}

// The path of a pseudo-terminal's device end, as ptsname gives it.
bool IsPtyDevicePath(const std::string& path) {
  const std::string prefix = "/dev/pts/";
  return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
         path.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

// Only a link a simulator left behind is replaced: one to the device end of a
// pseudo-terminal that is gone or that nobody holds any more. Anything else
// at that path is the user's.
bool MakeLink(const std::string& link, const std::string& target, std::string& error) {
  struct stat node {};
  if (lstat(link.c_str(), &node) == 0) {
    if (!S_ISLNK(node.st_mode)) {
      error = link + " exists and is not a symbolic link; not replaced";
      return false;
    }
    // Our simulator made it as us: another user's link is that user's, root or not.
    if (node.st_uid != geteuid()) {
      error = link + " is another user's link; not replaced";
      return false;
    }
    char buffer[4096];
    const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
    const std::string old = n >= 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    struct stat pointee {};
    const bool present = stat(old.c_str(), &pointee) == 0;
    if (!IsPtyDevicePath(old) || (present && !S_ISCHR(pointee.st_mode))) {
      error = link + " is a link to " + (old.empty() ? std::string("something unreadable") : old) +
              ", not one a simulator made; not replaced";
      return false;
    }
    // A running simulator keeps its device end open; a link whose device
    // nobody holds was left behind by one that was killed.
    const std::string holder = present ? krt::link::DescribePortHolder(old) : std::string();
    if (holder.rfind("krtcfg-sim ", 0) == 0) {
      error = link + " is the link of a running simulator (" + holder + "); not taken over";
      return false;
    }
    // The device end's number went to another program's terminal since.
    if (!holder.empty()) {
      error = link + " is a link to " + old + ", which " + holder + " holds; not replaced";
      return false;
    }
    unlink(link.c_str());
  } else if (errno != ENOENT) {
    error = "cannot look at " + link + ": " + std::strerror(errno);
    return false;
  }
  if (symlink(target.c_str(), link.c_str()) != 0) {
    error = "cannot make the link " + link;
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  krt::link::EnsureStandardStreams();
  using namespace krt::sim;
  const std::vector<std::string> args(argv + 1, argv + argc);
  SimOptions options;
  std::string error;
  if (!ParseSimOptions(args, options, error)) {
    (void)std::fprintf(stderr, "krtcfg-sim: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    (void)std::fputs(SimHelpText().c_str(), stdout);
    return 0;
  }
  DeviceSetup setup;
  if (!BuildDeviceSetup(options, setup, error)) {
    (void)std::fprintf(stderr, "krtcfg-sim: %s\n", error.c_str());
    return 2;
  }

  // The stop signals are only let through while the server waits, so a
  // signal never lands between the check of the flag and the wait.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGHUP);
  sigset_t waitMask;
  sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  (void)std::signal(SIGPIPE, SIG_IGN);

  // Paced bytes are 174 us apart; the default timer slack of 50 us would
  // show in every turn of the line.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

  PseudoTerminal pty;
  if (!pty.Open(error)) {
    (void)std::fprintf(stderr, "krtcfg-sim: %s\n", error.c_str());
    return 1;
  }
  if (!options.link_path.empty() && !MakeLink(options.link_path, pty.DevicePath(), error)) {
    (void)std::fprintf(stderr, "krtcfg-sim: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", pty.DevicePath().c_str());
  (void)std::fflush(stdout);
  if (options.verbose) {
    (void)std::fprintf(stderr, "krtcfg-sim: %s, type code %d, image %zu bytes, serving on %s\n", options.model.c_str(),
                       setup.type_code, setup.config_image.size(), pty.DevicePath().c_str());
  }

  SimulatedDevice device(std::move(setup));
  const ServeOptions serve{options.pace, options.verbose, options.received_file, options.read_delay_ms,
                           options.adapter_latency_ms};
  const int result = Serve(device, pty, serve, g_stop, &waitMask);
  pty.Close();
  if (!options.link_path.empty()) RemoveLink(options.link_path, pty.DevicePath());
  if (device.Vanished()) (void)std::fprintf(stderr, "krtcfg-sim: the device vanished, as asked\n");
  return result;
}
