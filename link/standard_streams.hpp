#pragma once
// Standard input, output and error that are closed when a program starts
// would be taken by the next open(): the trace would then go into the
// serial port. Each program calls this first thing in main().

namespace krt::link {

// Which of the standard streams were closed at the start.
struct ClosedStreams {
  bool input = false;
  bool output = false;
  bool error = false;
};

// Opens /dev/null on each of descriptors 0 to 2 that is not open, and says
// which they were: data meant for a closed standard output would be lost.
ClosedStreams EnsureStandardStreams();

}  // namespace krt::link
