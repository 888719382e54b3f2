#pragma once
// Framed, checksummed messages between host and device with the
// ACK/NAK/ENQ/EOT handshake. Results: 1 success, 0 failure.

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "link/frame.hpp"
#include "link/port.hpp"
#include "link/trace.hpp"

namespace krt::link {

// Set to non-zero by another thread (or a signal handler) to give up.
using CancelFlag = std::atomic<int>;
// Called with the number of data bytes moved so far in the current message.
using ProgressFn = std::function<void(std::size_t bytesDone)>;
// Called once a second with the whole seconds the device has kept silent,
// and with 0 when it talks again.
using WaitingFn = std::function<void(int seconds)>;
// Called when the last block of a message has gone onto the line.
using NoticeFn = std::function<void()>;

// The protocol's patience, in milliseconds of the port's clock.
inline constexpr int kPollMs = 10;
inline constexpr int kAnswerWaitMs = 300 * kPollMs;  // ReadExact: 300 polls
inline constexpr int kStxWaitMs = 1200 * kPollMs;    // WaitForStx: 1200 polls
inline constexpr int kRetrySleepMs = 2000;           // after a silent device
inline constexpr int kQuietMs = 100;                 // DrainInput: the line is quiet
inline constexpr int kDrainLimitMs = 2000;           // DrainInput gives up on endless input
inline constexpr int kMaxAttempts = 3;
// A reply may run this far past its buffer (blocks acknowledged and dropped)
// before it counts as a device that never ends its reply.
inline constexpr int kReplyMarginBytes = 4 * 1024;
// Wire time of one byte at the device's 57600 baud (10 bits), in microseconds.
inline constexpr int kByteTimeUs = 174;
// After a failed or cancelled exchange the device may still be sending the
// rest of a block: wait for the line to fall quiet, at most one block's time
// on the wire plus a margin.
inline constexpr int kSettleQuietMs = 50;
inline constexpr int kSettleLimitMs = static_cast<int>(kMaxBlockSize) * kByteTimeUs / 1000 + 300;

// Why the last exchange failed, as far as the line showed it.
enum class ExchangeFault {
  kNone,
  kLineGone,      // the port failed or the device went away
  kNoAnswer,      // a host block went unanswered three times
  kEcho,          // the host's own block came back: a loop-back plug, or a device in another mode
  kRefused,       // the device refused a host block (NAK) three times
  kStrayAnswer,   // an answer that is no handshake byte, or no EOT where one closes a message
  kNoReply,       // the request was taken, but no reply block started in time
  kDamagedReply,  // reply blocks arrived damaged three times
  kOtherReply,    // a reply block of another command
  kEndlessReply,  // the reply ran past its time or its size
  kCancelled,     // given up on request
  // Set by the command layer on an exchange that went well on the line:
  kEmptyReply,   // the reply held no data (the device answered with an error block)
  kShortStatus,  // the status reply lacked the type code or the error code
  kNoDownload,   // the device's type takes no configuration
};

class CTransfer {
 public:
  // Opens no port: a port is held only while an operation runs. Frames are
  // traced on standard error when KRTCFG_TRACE=1.
  explicit CTransfer(Port& port);
  ~CTransfer();
  CTransfer(const CTransfer&) = delete;
  CTransfer& operator=(const CTransfer&) = delete;

  virtual int Open(const std::string& device, int baudRate);
  virtual int Send(std::uint8_t requestCommand, const std::uint8_t* requestData, int requestLength,
                   std::uint8_t dataCommand, const std::uint8_t* payload, int dataLength, const CancelFlag* cancel);
  virtual int Transact(std::uint8_t requestCommand, const std::uint8_t* requestData, int requestLength,
                       std::uint8_t replyCommand, std::uint8_t* reply, int replyCapacity, int* replyLength,
                       const CancelFlag* cancel);
  virtual void Close();
  // Waits, within a bound, until the device has stopped talking (after an
  // exchange that failed or was cancelled), so the next one starts clean.
  void LetLineFallQuiet();
  // True when no byte at all came from the device since the port was opened.
  bool HeardNothing() const { return !heard_; }
  // Why the last Send or Transact failed; kNone after a success.
  ExchangeFault LastFault() const { return fault_; }

  void SetProgress(ProgressFn progress) { progress_ = std::move(progress); }
  void SetWaiting(WaitingFn waiting) { waiting_ = std::move(waiting); }
  void SetLastBlockNotice(NoticeFn notice) { last_block_notice_ = std::move(notice); }
  // Once the last block of a message is on the line the device may take the
  // whole message whatever the host does: from then on only this second flag
  // cuts the wait for the device's answer short.
  void SetInsistFlag(const CancelFlag* insist) { insist_ = insist; }
  // The last Send put its last block onto the line and the device did not
  // ask for it again: the device may hold the whole message.
  bool LastBlockWritten() const { return last_block_written_; }
  // Replaces the trace chosen from the environment (tests).
  void SetTrace(Trace trace) { trace_ = std::move(trace); }

 private:
  // How a host block is closed by the device.
  enum class Role {
    kFollowed,      // more blocks follow: ACK, or NAK to send it again
    kWholeMessage,  // a request that is the whole message: ACK or NAK, then EOT
    kLastData,      // the last data block: ACK or NAK, then EOT (anything else: again)
  };
  bool Cancelled(const CancelFlag* cancel) const;
  bool ReadExact(std::uint8_t* buffer, std::size_t n, const CancelFlag* cancel);
  bool WaitForStx(std::uint8_t* block, const CancelFlag* cancel);
  void DrainInput(const CancelFlag* cancel);
  bool WriteBytes(std::span<const std::uint8_t> bytes);
  bool WriteControl(std::uint8_t byte);
  // One answer byte from the device; false when none came.
  bool ReadAnswer(std::uint8_t& byte, const CancelFlag* cancel);
  // Sleeps, in slices when a cancel flag can cut it short.
  void Pause(int milliseconds, const CancelFlag* cancel);
  // Sends a host block, again after silence or NAK, at most three times.
  bool SendBlock(std::span<const std::uint8_t> block, Role role, const CancelFlag* cancel);
  // After `first`, an answer that is no handshake byte: kEcho when the rest
  // of `block` follows it, as a line that returns what it was sent does.
  ExchangeFault StrayOrEcho(std::uint8_t first, std::span<const std::uint8_t> block, const CancelFlag* cancel);
  int SendMessage(std::uint8_t requestCommand, const std::uint8_t* requestData, int requestLength,
                  std::uint8_t dataCommand, const std::uint8_t* payload, int dataLength, const CancelFlag* cancel);
  int TransactMessage(std::uint8_t requestCommand, const std::uint8_t* requestData, int requestLength,
                      std::uint8_t replyCommand, std::uint8_t* reply, int replyCapacity, int* replyLength,
                      const CancelFlag* cancel);
  // The fault of a failed exchange: a broken line or a cancel outweighs what was seen before.
  int Settle(int result, const CancelFlag* cancel);
  void Report(std::size_t bytesDone);
  // The device was heard (or a new exchange starts): silence is counted from here.
  void NoteHeard();
  // Tells the waiting callback, once a second, how long the device has been silent.
  void NoteWaiting();

  Port& port_;
  ProgressFn progress_;
  WaitingFn waiting_;
  NoticeFn last_block_notice_;
  const CancelFlag* insist_ = nullptr;
  bool last_block_written_ = false;
  std::int64_t heard_at_ms_ = 0;
  int waiting_shown_ = 0;
  Trace trace_;
  // The device vanished or the port failed: nothing more can be exchanged.
  bool broken_ = false;
  // Some byte came from the device since Open.
  bool heard_ = false;
  ExchangeFault fault_ = ExchangeFault::kNone;
};

}  // namespace krt::link
