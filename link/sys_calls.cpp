/*
 * Each virtual member passes its arguments straight to the POSIX or Linux call of the same purpose
 * and returns that call's result unchanged. A subclass can therefore replace any one call and
 * leave the others real. ReadText is the only member that does more: it copies a whole file into a
 * string. RealSysCalls hands out a single function-local instance.
 */
#include "link/sys_calls.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace krt::link {

int SysCalls::Open(const char* path, int flags) {
  return ::open(path, flags);
}
int SysCalls::Close(int fd) {
  return ::close(fd);
}
ssize_t SysCalls::Read(int fd, void* buffer, size_t n) {
  return ::read(fd, buffer, n);
}
ssize_t SysCalls::Write(int fd, const void* buffer, size_t n) {
  return ::write(fd, buffer, n);
}
int SysCalls::Poll(pollfd* fds, nfds_t count, int timeoutMs) {
  return ::poll(fds, count, timeoutMs);
}
int SysCalls::Ioctl(int fd, unsigned long request, int* value) {
  // The int pointer is passed only when there is one, because requests such as TIOCEXCL take no
  // third argument.
  return value != nullptr ? ::ioctl(fd, request, value) : ::ioctl(fd, request);
}
int SysCalls::Flock(int fd, int operation) {
  return ::flock(fd, operation);
}
int SysCalls::IsATty(int fd) {
  return ::isatty(fd);
}
int SysCalls::TcGetAttr(int fd, termios* settings) {
  return ::tcgetattr(fd, settings);
}
int SysCalls::TcSetAttr(int fd, int when, const termios* settings) {
  return ::tcsetattr(fd, when, settings);
}
int SysCalls::TcFlush(int fd, int queues) {
  return ::tcflush(fd, queues);
}
int SysCalls::TcDrain(int fd) {
  return ::tcdrain(fd);
}

int SysCalls::IoctlSerial(int fd, unsigned long request, serial_struct* serial) {
  return ::ioctl(fd, request, serial);
}
int SysCalls::Fstat(int fd, struct stat* info) {
  return ::fstat(fd, info);
}
int SysCalls::Stat(const char* path, struct stat* info) {
  return ::stat(path, info);
}
std::string SysCalls::ReadText(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  // A file that could not be opened leaves `in` failed, and the result is then empty whatever the
  // copy produced.
  return in ? text.str() : std::string();
}

SysCalls& RealSysCalls() {
  // It is built on first use and then shared by every caller. Its initialisation happens once even
  // when threads race.
  static SysCalls real;
  return real;
}

}  // namespace krt::link
