// krtcfg: the desktop window.

#include <memory>

#include "app/rtcfg_app.hpp"
#include "link/posix_port.hpp"
#include "link/standard_streams.hpp"

// Runs the desktop application, which makes POSIX serial ports on demand, after
// EnsureStandardStreams, and exits with Run's status.
int main(int argc, char** argv) {
  krt::link::EnsureStandardStreams();
  krt::app::AppEnvironment environment;
  environment.make_port = [] { return std::make_unique<krt::link::PosixPort>(); };
  krt::app::CRTCFGApp app(std::move(environment));
  return app.Run(argc, argv);
}
