#pragma once
// Standard input, output and error that are closed when a program starts
// would be taken by the next open(): the trace would then go into the
// serial port. Each program calls this first thing in main().

namespace krt::link {

// Opens /dev/null on each of descriptors 0 to 2 that is not open.
void EnsureStandardStreams();

}  // namespace krt::link
