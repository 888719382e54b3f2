#pragma once
// Standard output written with write(2), keeping the reason of the first
// write that failed: a script must learn that the data it reads never
// arrived (a full disk, a closed pipe).

#include <array>
#include <streambuf>

namespace krt::cli {

class StandardOutputBuffer : public std::streambuf {
 public:
  explicit StandardOutputBuffer(int fd);
  ~StandardOutputBuffer() override;
  StandardOutputBuffer(const StandardOutputBuffer&) = delete;
  StandardOutputBuffer& operator=(const StandardOutputBuffer&) = delete;

  // errno of the first write that failed; 0 while every write arrived.
  int Error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  // Writes out what is buffered; false once a write has failed.
  bool Drain();

  int fd_;
  int error_ = 0;
  std::array<char, 16384> buffer_{};
};

}  // namespace krt::cli
