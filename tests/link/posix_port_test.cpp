/*
 * Tests PosixPort against the slave end of a pseudo-terminal whose master end, held by Pty, stands
 * in for the device: raw line settings, exclusive holding, reads, writes, purges, hang-ups and
 * giving back the terminal's settings on close. FaultySys overrides SysCalls so chosen calls fail
 * with a planned errno in order, cut writes short or act as a serial driver, letting retries and
 * error mapping be checked without hardware. Forked helpers open, lock or take the terminal as
 * their controlling terminal, so the refusal messages that name a holder can be matched exactly.
 * One test runs CTransfer over the port to show a status query completes without polling delays.
 */
#include "link/posix_port.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <deque>
#include <functional>
#include <map>
#include <numeric>
#include <thread>

#include "link/sys_calls.hpp"
#include "link/transfer.hpp"
#include "support/fake_port.hpp"
#include "support/fd.hpp"
#include "support/temp_dir.hpp"

namespace krt::link {
namespace {

using test::Fd;
using test::Hex;

// The steady clock never jumps with wall-clock changes, so deadlines and elapsed-time checks built
// on it stay valid.
std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The device end of a pseudo-terminal; the port under test opens the other end.
class Pty {
 public:
  // Opens a fresh master, grants and unlocks its slave and keeps the slave's path for the port to
  // open; a failing step is reported but the constructor carries on.
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master_, 0);
    EXPECT_EQ(grantpt(master_), 0);
    EXPECT_EQ(unlockpt(master_), 0);
    char name[128] = {};
    EXPECT_EQ(ptsname_r(master_, name, sizeof name), 0);
    path_ = name;
  }
  ~Pty() { Hangup(); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  const std::string& path() const { return path_; }
  // Closing the master hangs up the slave; setting -1 makes a second call, such as the
  // destructor's after a test's own Hangup, do nothing.
  void Hangup() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  // All bytes must go in one write; a short or failed write fails the test.
  void Send(ByteView bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Reads n bytes, waiting at most `ms` for them.
  Bytes Receive(std::size_t n, int ms = 2000) {
    Bytes out;
    const std::int64_t deadline = NowMs() + ms;
    // Polls with the time still left before the deadline; a poll timeout or error, or a read of
    // zero or less, ends the loop early, so the result can be shorter than n.
    while (out.size() < n && NowMs() < deadline) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(deadline - NowMs())) <= 0) break;
      std::uint8_t chunk[4096];
      // Never reads past n, so bytes beyond it stay queued for a later Receive.
      const ssize_t got = read(master_, chunk, std::min(sizeof chunk, n - out.size()));
      if (got <= 0) break;
      out.insert(out.end(), chunk, chunk + got);
    }
    return out;
  }

 private:
  int master_ = -1;
  std::string path_;
};

// Waits on the port until n bytes are queued (or 2 s have passed).
bool AwaitQueued(Port& port, int n) {
  const std::int64_t deadline = NowMs() + 2000;
  while (NowMs() < deadline) {
    const int q = port.QueuedCount();
    // A negative count means the port has failed, so waiting is given up at once instead of
    // running out the 2 s.
    if (q < 0) return false;
    if (q >= n) return true;
    // The wait's own result is ignored; the loop rechecks the count and the deadline every 100 ms
    // at most.
    port.WaitForInput(100);
  }
  return false;
}

// Open returns 1 on success; the terminal must then be 57600 baud, 8 data bits, no parity, one
// stop bit, no flow control, receiver on, no translation or output processing, non-canonical
// without echo or signals.
TEST(PosixPort, OpensAndConfiguresARawLine) {
  Pty pty;
  PosixPort port;
  ASSERT_EQ(port.Open(pty.path(), 57600), 1) << port.LastError();
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(port.LastFailure(), PortFailure::kNone);
  termios t{};
  ASSERT_EQ(tcgetattr(port.fd(), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B57600);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  // FD_CLOEXEC is a descriptor flag, read with F_GETFD rather than the status flags of F_GETFL.
  const int flags = fcntl(port.fd(), F_GETFD);
  EXPECT_TRUE(flags & FD_CLOEXEC);
  port.Close();
  EXPECT_FALSE(port.IsOpen());
}

// Each path must give 0, leave nothing held, and carry the listed failure kind and exact message.
TEST(PosixPort, RefusesWhatIsNotASerialPort) {
  test::TempDir dir;
  test::WriteWholeFile(dir.File("plain.txt"), "not a port");
  struct Case {
    std::string path;
    PortFailure failure;
    std::string message;
  } const cases[] = {
      {"/dev/null", PortFailure::kNotSerial, "/dev/null: not a serial port (not a terminal device)"},
      {dir.File("plain.txt"), PortFailure::kNotSerial,
       dir.File("plain.txt") + ": not a serial port (not a terminal device)"},
      {dir.File("ttyNONE"), PortFailure::kNotFound, dir.File("ttyNONE") + ": no such device"},
      {"/dev/ptmx", PortFailure::kNotSerial,
       "/dev/ptmx: the pseudo-terminal multiplexer makes a new terminal, not a device's port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    PosixPort port;
    EXPECT_EQ(port.Open(c.path, 57600), 0);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.LastFailure(), c.failure);
    EXPECT_EQ(port.LastError(), c.message);
  }
}

// A second open fails as busy only while the first holds the terminal; once it is closed the same
// object opens it.
TEST(PosixPort, HeldExclusivelyUntilClosed) {
  Pty pty;
  PosixPort first;
  PosixPort second;
  ASSERT_EQ(first.Open(pty.path(), 57600), 1);
  EXPECT_EQ(second.Open(pty.path(), 57600), 0);
  EXPECT_FALSE(second.IsOpen());
  EXPECT_EQ(second.LastFailure(), PortFailure::kBusy);
  EXPECT_EQ(second.LastError(), pty.path() + ": the port is in use by another program");
  first.Close();
  EXPECT_EQ(second.Open(pty.path(), 57600), 1) << second.LastError();
}

TEST(PosixPort, ReadsBytesTheMomentTheyArrive) {
  Pty pty;
  PosixPort port;
  ASSERT_EQ(port.Open(pty.path(), 57600), 1);
  EXPECT_EQ(port.QueuedCount(), 0);
  pty.Send(Bytes{0x02, 0x00, 0xFF, 0x73});
  const std::int64_t start = NowMs();
  // The wait must return within a second of bytes arriving, not sleep out its five-second timeout.
  port.WaitForInput(5000);
  EXPECT_LT(NowMs() - start, 1000) << "the wait ends when bytes come";
  // The wait may end on the first byte, so all four are awaited before one Read takes them.
  ASSERT_TRUE(AwaitQueued(port, 4));
  std::uint8_t got[4] = {};
  ASSERT_TRUE(port.Read(got, 4));
  EXPECT_EQ(Hex(got), "02 00 FF 73");
  EXPECT_EQ(port.QueuedCount(), 0);
}

TEST(PosixPort, WritesReachTheDevice) {
  Pty pty;
  PosixPort port;
  ASSERT_EQ(port.Open(pty.path(), 57600), 1);
  // Counting bytes wrap at 256, so a lost, doubled or reordered byte shows in the comparison.
  Bytes big(3000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i);
  // Reading on another thread keeps the master draining while Write is still running.
  std::thread reader([&] { EXPECT_EQ(pty.Receive(big.size()), big); });
  EXPECT_TRUE(port.Write(big));
  port.Flush();
  reader.join();
}

TEST(PosixPort, PurgeDiscardsInput) {
  Pty pty;
  PosixPort port;
  ASSERT_EQ(port.Open(pty.path(), 57600), 1);
  pty.Send(Bytes{1, 2, 3, 4, 5});
  ASSERT_TRUE(AwaitQueued(port, 5));
  // After a receive purge nothing is queued, and the byte sent afterwards is the next one read, so
  // only earlier input was dropped.
  port.PurgeQueues(Purge::kReceive);
  EXPECT_EQ(port.QueuedCount(), 0);
  pty.Send(Bytes{9});
  ASSERT_TRUE(AwaitQueued(port, 1));
  std::uint8_t b = 0;
  ASSERT_TRUE(port.Read(&b, 1));
  EXPECT_EQ(b, 9);
}

TEST(PosixPort, HangupMeansTheDeviceIsGone) {
  Pty pty;
  PosixPort port;
  ASSERT_EQ(port.Open(pty.path(), 57600), 1);
  // Closing the master is the device vanishing: the wait must end early, QueuedCount gives -1,
  // reads and writes fail, yet the port stays open until closed.
  pty.Hangup();
  const std::int64_t start = NowMs();
  port.WaitForInput(5000);
  EXPECT_LT(NowMs() - start, 1000) << "a hang-up ends the wait";
  EXPECT_EQ(port.QueuedCount(), -1);
  std::uint8_t b = 0;
  EXPECT_FALSE(port.Read(&b, 1));
  EXPECT_FALSE(port.Write(Bytes{0x06}));
  EXPECT_TRUE(port.IsOpen()) << "the caller still closes it";
  port.Close();
}

TEST(PosixPort, UnsupportedBaudRateRefusesTheSettings) {
  Pty pty;
  PosixPort port;
  // 12345 is not a standard termios speed; the open fails as kSettings but keeps the descriptor,
  // so Close is still needed.
  EXPECT_EQ(port.Open(pty.path(), 12345), 0);
  EXPECT_TRUE(port.IsOpen()) << "held until closed, like any refused settings";
  EXPECT_EQ(port.LastFailure(), PortFailure::kSettings);
  port.Close();
}

// The protocol over a real terminal: a status query answered by a thread
// acting as the device is read as soon as its bytes arrive.
TEST(PosixPort, StatusQueryWithoutPollingDelays) {
  Pty pty;
  PosixPort port;
  CTransfer transfer(port);
  ASSERT_EQ(transfer.Open(pty.path(), 57600), 1);
  const Bytes reply{0x02, 0x00, 0xFF, 0x73, 0x00, 0x10, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x17, 0x08, 0x48};
  // The thread checks the exact request bytes, sends one acknowledge byte, awaits one byte from
  // the host, sends the reply and awaits the host's two closing bytes.
  std::thread device([&] {
    EXPECT_EQ(Hex(pty.Receive(9)), "02 00 FF 53 00 00 03 EA F9");
    pty.Send(Bytes{0x06});
    EXPECT_EQ(Hex(pty.Receive(1)), "05");
    pty.Send(reply);
    EXPECT_EQ(Hex(pty.Receive(2)), "06 04");
  });
  std::uint8_t status[16] = {};
  int length = 0;
  const std::int64_t start = NowMs();
  // Command 'S' with no payload, reply 's' into a 16-byte buffer: Transact returns 1, sets length
  // to 16, and the whole exchange must take under 500 ms.
  EXPECT_EQ(transfer.Transact('S', nullptr, 0, 's', status, 16, &length, nullptr), 1);
  EXPECT_LT(NowMs() - start, 500);
  device.join();
  EXPECT_EQ(length, 16);
  EXPECT_EQ(status[0], 0x14);
  // Closing the transfer closes the port it was given.
  transfer.Close();
  EXPECT_FALSE(port.IsOpen());
}

// ---------------------------------------------------------------------------
// System calls that fail on purpose.

enum class Call { kOpen, kRead, kWrite, kPoll, kInq, kModemLines, kTcGetAttr, kTcSetAttr, kTcDrain };

// Passes every call to the real SysCalls unless its plan or settings say otherwise, and records
// opened paths, flush queues and serial flag changes for the tests to check.
class FaultySys : public SysCalls {
 public:
  // errno values the next calls fail with, in order; 0 lets a call through.
  std::map<Call, std::deque<int>> plan;
  // Writes pass on at most this many bytes, so the port must loop over short writes; SIZE_MAX
  // leaves them whole.
  std::size_t max_write = SIZE_MAX;  // longer writes are cut short
  // When set, the second successful TcGetAttr reports B9600, so speed read back after setting
  // 57600 looks as if it did not take.
  bool slow_baud_on_read_back = false;

  // True while any planned errno is still unused; tests use it to show every planned failure was
  // reached.
  bool Planned() const {
    for (const auto& [call, errors] : plan) {
      if (!errors.empty()) return true;
    }
    return false;
  }

  int Open(const char* path, int flags) override {
    opened.emplace_back(path);
    return Inject(Call::kOpen) ? -1 : SysCalls::Open(path, flags);
  }
  ssize_t Read(int fd, void* buffer, size_t n) override {
    return Inject(Call::kRead) ? -1 : SysCalls::Read(fd, buffer, n);
  }
  ssize_t Write(int fd, const void* buffer, size_t n) override {
    // A planned failure returns -1 before anything is written; otherwise at most max_write bytes
    // reach the real call.
    return Inject(Call::kWrite) ? -1 : SysCalls::Write(fd, buffer, std::min(n, max_write));
  }
  int Poll(pollfd* fds, nfds_t count, int timeoutMs) override {
    return Inject(Call::kPoll) ? -1 : SysCalls::Poll(fds, count, timeoutMs);
  }
  int Ioctl(int fd, unsigned long request, int* value) override {
    // Only TIOCINQ and TIOCMBIC can be failed by plan; every other request reaches the real call.
    if (request == TIOCINQ && Inject(Call::kInq)) return -1;
    if (request == TIOCMBIC && Inject(Call::kModemLines)) return -1;
    return SysCalls::Ioctl(fd, request, value);
  }
  int TcGetAttr(int fd, termios* settings) override {
    if (Inject(Call::kTcGetAttr)) return -1;
    const int r = SysCalls::TcGetAttr(fd, settings);
    // getattr_calls_ counts only successful calls made while the flag is set, so exactly the
    // second of them is altered.
    if (r == 0 && slow_baud_on_read_back && ++getattr_calls_ == 2) cfsetospeed(settings, B9600);
    return r;
  }
  int TcSetAttr(int fd, int when, const termios* settings) override {
    return Inject(Call::kTcSetAttr) ? -1 : SysCalls::TcSetAttr(fd, when, settings);
  }
  int TcDrain(int fd) override { return Inject(Call::kTcDrain) ? -1 : SysCalls::TcDrain(fd); }
  int TcFlush(int fd, int queues) override {
    // Each tcflush's queue selector is recorded, so a test can show the output queue is never
    // flushed.
    flushes.push_back(queues);
    return SysCalls::TcFlush(fd, queues);
  }
  // A driver with serial flags (a USB adapter) when `serial_driver` is set;
  // otherwise the real call, which a pseudo-terminal refuses.
  int IoctlSerial(int fd, unsigned long request, serial_struct* serial) override {
    // With serial_driver set, TIOCSSERIAL stores the flags or fails with serial_set_error, and any
    // other request returns a zeroed serial_struct with the stored flags, so a get after a set
    // sees what was set.
    if (!serial_driver) return SysCalls::IoctlSerial(fd, request, serial);
    if (request == TIOCSSERIAL) {
      if (serial_set_error != 0) {
        errno = serial_set_error;
        return -1;
      }
      serial_flags = serial->flags;
      serial_flag_history.push_back(serial->flags);
      return 0;
    }
    *serial = serial_struct{};
    serial->flags = serial_flags;
    return 0;
  }
  std::string ReadText(const char* path) override {
    // Only the active console file is faked, and only when console is non-empty; every other path
    // is read for real.
    return std::string(path) == "/sys/class/tty/console/active" && !console.empty() ? console
                                                                                    : SysCalls::ReadText(path);
  }

  std::vector<std::string> opened;  // every path opened
  std::vector<int> flushes;         // the queues of every tcflush
  bool serial_driver = false;
  int serial_flags = 0;
  int serial_set_error = 0;
  std::vector<int> serial_flag_history;
  std::string console;  // what the active console file names, when set

 private:
  // Pops the next planned errno; a 0 is used up but lets the call through, so {EINTR, 0, EAGAIN}
  // fails the first and third calls. errno is set so the caller's -1 carries it.
  bool Inject(Call call) {
    auto it = plan.find(call);
    if (it == plan.end() || it->second.empty()) return false;
    const int error = it->second.front();
    it->second.pop_front();
    if (error == 0) return false;
    errno = error;
    return true;
  }
  int getattr_calls_ = 0;
};

// Interruptions are retried to success; permission, busy and missing-device errors leave nothing
// held; refused or unread settings keep the descriptor; EINVAL and ENOTTY when clearing modem
// lines are tolerated, EIO is not.
TEST(PosixPortFaults, OpenFailures) {
  struct Case {
    const char* name;
    std::map<Call, std::deque<int>> plan;
    bool slow_baud;
    int result;
    bool held;
    PortFailure failure;
    std::string message_start;  // after "<path>: "
  } const cases[] = {
      {"interrupted open is retried", {{Call::kOpen, {EINTR, EINTR}}}, false, 1, true, PortFailure::kNone, ""},
      {"interrupted tcsetattr is retried", {{Call::kTcSetAttr, {EINTR}}}, false, 1, true, PortFailure::kNone, ""},
      {"permission", {{Call::kOpen, {EACCES}}}, false, 0, false, PortFailure::kPermission, "permission denied"},
      {"operation not permitted",
       {{Call::kOpen, {EPERM}}},
       false,
       0,
       false,
       PortFailure::kPermission,
       "permission denied"},
      {"busy", {{Call::kOpen, {EBUSY}}}, false, 0, false, PortFailure::kBusy, "the port is in use"},
      {"device missing", {{Call::kOpen, {ENXIO}}}, false, 0, false, PortFailure::kNotFound, "no such device"},
      {"settings refused",
       {{Call::kTcSetAttr, {EIO}}},
       false,
       0,
       true,
       PortFailure::kSettings,
       "the port refused the line settings (57600 baud, 8 data bits, no parity, 1 stop bit)"},
      {"settings unreadable",
       {{Call::kTcGetAttr, {EIO}}},
       false,
       0,
       true,
       PortFailure::kSettings,
       "the port refused the line settings"},
      {"baud rate did not take", {}, true, 0, true, PortFailure::kSettings, "the port refused the line settings"},
      {"modem lines: EINVAL tolerated", {{Call::kModemLines, {EINVAL}}}, false, 1, true, PortFailure::kNone, ""},
      {"modem lines: ENOTTY tolerated", {{Call::kModemLines, {ENOTTY}}}, false, 1, true, PortFailure::kNone, ""},
      {"modem lines: EIO refused",
       {{Call::kModemLines, {EIO}}},
       false,
       0,
       true,
       PortFailure::kSettings,
       "the port refused the line settings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    FaultySys sys;
    sys.plan = c.plan;
    sys.slow_baud_on_read_back = c.slow_baud;
    PosixPort port(sys);
    EXPECT_EQ(port.Open(pty.path(), 57600), c.result);
    EXPECT_EQ(port.IsOpen(), c.held);
    EXPECT_EQ(port.LastFailure(), c.failure);
    // Only the start of the message is checked, so text after it may vary.
    if (!c.message_start.empty()) {
      EXPECT_EQ(port.LastError().rfind(pty.path() + ": " + c.message_start, 0), 0u) << port.LastError();
    }
    EXPECT_FALSE(sys.Planned()) << "every planned failure was met";
  }
}

TEST(PosixPortFaults, InterruptedAndShortWritesDeliverEverything) {
  Pty pty;
  FaultySys sys;
  PosixPort port(sys);
  ASSERT_EQ(port.Open(pty.path(), 57600), 1);
  sys.max_write = 5;
  // With writes capped at 5 bytes the block goes out in many pieces, with EINTR and EAGAIN between
  // them and the 0 entries letting writes through; the drain is interrupted once too.
  sys.plan[Call::kWrite] = {EINTR, 0, EAGAIN, 0, EINTR};
  sys.plan[Call::kTcDrain] = {EINTR};
  const Bytes block = test::Block(1, 'p', Bytes(40, 0x33), 0x17);
  std::thread reader([&] { EXPECT_EQ(Hex(pty.Receive(block.size())), Hex(block)); });
  EXPECT_TRUE(port.Write(block));
  port.Flush();
  reader.join();
  EXPECT_FALSE(sys.Planned());
}

TEST(PosixPortFaults, InterruptedReadsAndPolls) {
  Pty pty;
  FaultySys sys;
  PosixPort port(sys);
  ASSERT_EQ(port.Open(pty.path(), 57600), 1);
  // One interrupted poll and a read failing first with EINTR then EAGAIN must not lose the two
  // bytes.
  sys.plan[Call::kPoll] = {EINTR};
  sys.plan[Call::kRead] = {EINTR, EAGAIN};
  pty.Send(Bytes{0x06, 0x04});
  ASSERT_TRUE(AwaitQueued(port, 2));
  std::uint8_t got[2] = {};
  ASSERT_TRUE(port.Read(got, 2));
  EXPECT_EQ(Hex(got), "06 04");
}

TEST(PosixPortFaults, InputErrorsMeanTheDeviceIsGone) {
  struct Case {
    const char* name;
    Call call;
    int error;
  } const cases[] = {
      {"queued count EIO", Call::kInq, EIO},
      {"read EIO", Call::kRead, EIO},
      {"read ENXIO", Call::kRead, ENXIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    FaultySys sys;
    PosixPort port(sys);
    ASSERT_EQ(port.Open(pty.path(), 57600), 1);
    sys.plan[c.call] = {c.error};
    // Whichever call meets the planned error, the port must afterwards report -1, refuse writes,
    // and say the device is gone.
    port.WaitForInput(10);
    EXPECT_EQ(port.QueuedCount(), -1);
    EXPECT_FALSE(port.Write(Bytes{0x05}));
    EXPECT_EQ(port.LastError().rfind("the device is gone", 0), 0u) << port.LastError();
  }
}

TEST(PosixPortFaults, WriteErrorMeansTheDeviceIsGone) {
  Pty pty;
  FaultySys sys;
  PosixPort port(sys);
  ASSERT_EQ(port.Open(pty.path(), 57600), 1);
  // A write failing with EIO likewise turns later QueuedCount calls to -1.
  sys.plan[Call::kWrite] = {EIO};
  EXPECT_FALSE(port.Write(Bytes{0x05}));
  EXPECT_EQ(port.QueuedCount(), -1);
}

// What the host wrote is never thrown away: a device that reads slowly
// must still get the host's last ACK or EOT.
TEST(PosixPortFaults, NoPurgeAsksForTheOutputQueue) {
  Pty pty;
  FaultySys sys;
  PosixPort port(sys);
  ASSERT_EQ(port.Open(pty.path(), 57600), 1);
  // Both purge kinds and Close must flush only the input queue, so bytes the host wrote still
  // reach a slow device.
  port.PurgeQueues(Purge::kAll);
  port.PurgeQueues(Purge::kReceive);
  port.Close();
  ASSERT_FALSE(sys.flushes.empty());
  for (int queues : sys.flushes) EXPECT_EQ(queues, TCIFLUSH);
}

TEST(PosixPort, BytesWrittenBeforeAPurgeReachTheDevice) {
  Pty pty;
  PosixPort port;
  ASSERT_EQ(port.Open(pty.path(), 57600), 1);
  // The two bytes are written and flushed but not yet read by the master when the full purge
  // comes, and must still arrive.
  ASSERT_TRUE(port.Write(Bytes{0x06, 0x04}));  // ACK EOT, not yet read by the device
  port.Flush();
  port.PurgeQueues(Purge::kAll);
  EXPECT_EQ(Hex(pty.Receive(2)), "06 04");
}

TEST(PosixPort, CloseGivesBackTheTerminalsSettings) {
  Pty pty;
  // A second descriptor kept open across the port's life lets the terminal's settings be read
  // after the port has closed.
  const Fd keep(open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_GE(keep.get(), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(keep.get(), &before), 0);
  // Canonical flags and 9600 baud differ from what Open sets, so a missed restore shows;
  // re-reading keeps in before what the terminal actually took.
  before.c_lflag |= ECHO | ICANON | ISIG;
  before.c_iflag |= ICRNL | IXON;
  cfsetospeed(&before, B9600);
  cfsetispeed(&before, B9600);
  ASSERT_EQ(tcsetattr(keep.get(), TCSANOW, &before), 0);
  ASSERT_EQ(tcgetattr(keep.get(), &before), 0);
  {
    PosixPort port;
    ASSERT_EQ(port.Open(pty.path(), 57600), 1);
    port.Close();
  }
  termios after{};
  ASSERT_EQ(tcgetattr(keep.get(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(cfgetospeed(&after), B9600);
}

TEST(PosixPortFaults, RefusesTheActiveSystemConsole) {
  Pty pty;
  FaultySys sys;
  // The faked console file lists this pty by its name under /dev beside tty0, so Open must refuse
  // it as the program's own terminal.
  sys.console = "tty0 " + pty.path().substr(std::string("/dev/").size()) + "\n";
  const Fd keep(open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_GE(keep.get(), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(keep.get(), &before), 0);
  PosixPort port(sys);
  EXPECT_EQ(port.Open(pty.path(), 57600), 0);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.LastFailure(), PortFailure::kOwnTerminal);
  EXPECT_EQ(port.LastError().rfind(pty.path() + ": this is the terminal the program runs in", 0), 0u)
      << port.LastError();
  // Known by its device number: a real line is never opened, so its modem lines never move.
  EXPECT_TRUE(sys.opened.empty());
  termios after{};
  ASSERT_EQ(tcgetattr(keep.get(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);  // left as it was
}

// Open must add ASYNC_LOW_LATENCY to the existing flags and Close give them back, 0x40 becoming
// 0x40 | ASYNC_LOW_LATENCY then 0x40; already set means no TIOCSSERIAL, and a refusal or a driver
// without the call still opens, with OpenNote saying why.
TEST(PosixPortFaults, LowLatencyIsSetAndGivenBack) {
  struct Case {
    const char* name;
    bool driver;
    int flags_before;
    int set_error;
    std::string note;
    std::vector<int> history;  // every TIOCSSERIAL, in order
  } const cases[] = {
      {"adapter", true, 0x40, 0, "low latency on", {0x40 | ASYNC_LOW_LATENCY, 0x40}},
      {"already on", true, ASYNC_LOW_LATENCY, 0, "low latency on", {}},
      {"not permitted", true, 0, EPERM, "low latency refused: Operation not permitted", {}},
      {"not offered (a pseudo-terminal)", false, 0, 0, "low latency not offered by the driver", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    FaultySys sys;
    sys.serial_driver = c.driver;
    sys.serial_flags = c.flags_before;
    sys.serial_set_error = c.set_error;
    PosixPort port(sys);
    ASSERT_EQ(port.Open(pty.path(), 57600), 1) << port.LastError();
    EXPECT_EQ(port.OpenNote(), c.note);
    port.Close();
    EXPECT_EQ(sys.serial_flag_history, c.history);
    // Only the fake driver keeps flags to compare with the starting ones.
    if (c.driver) {
      EXPECT_EQ(sys.serial_flags, c.flags_before);
    }
  }
}

// A forked child opens the terminal, takes an exclusive flock, reports through the pipe and
// pauses; the busy message must name it by /proc comm and pid, and a forked child shares this
// process's comm.
TEST(PosixPort, BusyPortNamesItsHolder) {
  Pty pty;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = open(pty.path().c_str(), O_RDWR | O_NOCTTY);
    const char ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
    (void)!write(ready[1], &ok, 1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char ok = 0;
  // Blocks until the child holds its lock, so the open below always meets it.
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  PosixPort port;
  const int opened = port.Open(pty.path(), 57600);
  // The child is killed and reaped before any assertion, so a failing ASSERT cannot leave it
  // running.
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  ASSERT_EQ(ok, '1');
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(port.LastFailure(), PortFailure::kBusy);
  std::string comm = test::ReadWholeFile("/proc/self/comm");
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  EXPECT_EQ(port.LastError(), pty.path() + ": the port is in use by " + comm + " (pid " + std::to_string(holder) + ")");
}

// This process's name, as /proc shows it for a forked child too.
std::string OwnName() {
  std::string comm = test::ReadWholeFile("/proc/self/comm");
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

// A forked process that keeps what `setUp` opened until the object goes.
class Keeper {
 public:
  // `setUp` runs in the child and says whether it could do its part.
  explicit Keeper(const std::function<bool()>& setUp) {
    int ready[2];
    // If the pipe fails, pid_ stays -1: Ready is false and the destructor does nothing.
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      const char ok = setUp() ? '1' : '0';
      (void)!write(ready[1], &ok, 1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char ok = 0;
    // Ready only when fork succeeded and the child reported '1'; a child that exits without
    // writing gives a failed read.
    ready_ = pid_ > 0 && read(ready[0], &ok, 1) == 1 && ok == '1';
    close(ready[0]);
  }
  // SIGKILL then waitpid, so no child outlives the test or stays a zombie.
  ~Keeper() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Keeper(const Keeper&) = delete;
  Keeper& operator=(const Keeper&) = delete;
  bool Ready() const { return ready_; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// Someone's shell has the terminal as its controlling terminal: the port is
// refused before a byte goes out and before its settings are touched.
TEST(PosixPort, RefusesTheControllingTerminalOfAnotherSession) {
  Pty pty;
  // The child starts a new session and takes the terminal as its controlling terminal with
  // TIOCSCTTY, as a shell's login session would.
  const Keeper shell([&] {
    if (setsid() < 0) return false;
    const int fd = open(pty.path().c_str(), O_RDWR | O_NOCTTY);
    return fd >= 0 && ioctl(fd, TIOCSCTTY, 0) == 0;
  });
  ASSERT_TRUE(shell.Ready());
  PosixPort port;
  // Refused as kSessionTerminal, with the message naming the session's holder by comm and pid.
  EXPECT_EQ(port.Open(pty.path(), 57600), 0);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.LastFailure(), PortFailure::kSessionTerminal);
  EXPECT_EQ(port.LastError(), pty.path() + ": this is the controlling terminal of another session (" + OwnName() +
                                  " (pid " + std::to_string(shell.Pid()) + ")), not a device's port");
}

// A port whose waits between open attempts are counted, not slept.
class CountingPort : public PosixPort {
 public:
  using PosixPort::PosixPort;
  // Retry waits are recorded instead of slept, so the tests run fast and SleptMs can total them.
  void Sleep(int milliseconds) override { slept.push_back(milliseconds); }
  int SleptMs() const { return std::accumulate(slept.begin(), slept.end(), 0); }
  std::vector<int> slept;
};

// A client killed while it held the line leaves it in exclusive mode until
// the program on the other end (the simulator) notices. While only that
// program holds the device end, the open is tried again for up to a second.
TEST(PosixPortFaults, ExclusiveModeLeftByAnEndedClientIsWaitedOut) {
  // Three EBUSY refusals then success sleep 150 ms in all; 21 refusals use up the full 1000 ms and
  // give the ended-client message; a keeper that also holds a flock makes the port give up at
  // once, without sleeping.
  struct Case {
    const char* name;
    bool locked;  // the holder also has the port locked, as a live client does
    int refusals;
    int result;
    int slept_ms;
    std::string message;  // after "<path>: "; {holder} is the holder
  } const cases[] = {
      {"cleared after three refusals", false, 3, 1, 150, ""},
      {"never cleared", false, 21, 0, 1000,
       "the port is still marked for exclusive use by a program that has ended; {holder} holds its other end and "
       "clears the mark when it notices; try again in a moment"},
      {"a live client holds it", true, 1, 0, 0, "the port is in use by {holder}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    // Forked, the keeper has the controlling end too, as the simulator has.
    const Keeper keeper([&] {
      const int fd = open(pty.path().c_str(), O_RDWR | O_NOCTTY);
      return fd >= 0 && (!c.locked || flock(fd, LOCK_EX | LOCK_NB) == 0);
    });
    ASSERT_TRUE(keeper.Ready());
    FaultySys sys;
    // Exactly c.refusals EBUSY errors are planned; Planned() false afterwards shows the port tried
    // at least that often.
    sys.plan[Call::kOpen] = std::deque<int>(static_cast<std::size_t>(c.refusals), EBUSY);
    CountingPort port(sys);
    EXPECT_EQ(port.Open(pty.path(), 57600), c.result);
    EXPECT_EQ(port.SleptMs(), c.slept_ms);
    // No single wait between attempts may exceed 100 ms.
    for (int ms : port.slept) EXPECT_LE(ms, 100);
    EXPECT_FALSE(sys.Planned()) << "every refusal was met";
    if (c.result == 0) {
      EXPECT_EQ(port.LastFailure(), PortFailure::kBusy);
      std::string message = c.message;
      const std::string holder = OwnName() + " (pid " + std::to_string(keeper.Pid()) + ")";
      // 8 is the length of "{holder}", which is replaced by the keeper's comm and pid.
      message.replace(message.find("{holder}"), 8, holder);
      EXPECT_EQ(port.LastError(), pty.path() + ": " + message);
    }
  }
}

}  // namespace
}  // namespace krt::link
