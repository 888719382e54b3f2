/*
 * A stream buffer that collects output in a 16384-byte array and passes it to write(2) when the
 * array fills, on sync and on destruction. Drain is the only path to the descriptor: it retries
 * interrupted writes, waits out would-block ones, records the first errno and then empties the put
 * area.
 */
#include "cli/standard_output.hpp"

#include <unistd.h>

#include <cerrno>

#include "base/atomic_file.hpp"

namespace krt::cli {

StandardOutputBuffer::StandardOutputBuffer(int fd) : fd_(fd) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

StandardOutputBuffer::~StandardOutputBuffer() {
  (void)Drain();
}

bool StandardOutputBuffer::Drain() {
  const char* next = pbase();
  // error_ is sticky, so after a failure later Drain calls write nothing and only discard what is
  // buffered.
  while (error_ == 0 && next < pptr()) {
    const ssize_t written = ::write(fd_, next, static_cast<std::size_t>(pptr() - next));
    if (written > 0) {
      next += written;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitWritable(fd_)) error_ = errno;
    } else if (written < 0 && errno != EINTR) {
      error_ = errno;
    } else if (written == 0) {
      // A write that returns zero would otherwise loop forever, so it counts as an I/O error.
      error_ = EIO;
    }
  }
  // After a failure the rest is dropped: it could not arrive whole anyway.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return error_ == 0;
}

StandardOutputBuffer::int_type StandardOutputBuffer::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  // An eof argument only asks for a flush; otherwise Drain has just emptied the put area, so there
  // is room for c.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int StandardOutputBuffer::sync() {
  return Drain() ? 0 : -1;
}

}  // namespace krt::cli
