/*
 * CTransfer runs the block protocol over a Port. The device answers each block it receives with
 * ACK or NAK, and answers the last block of a message with EOT as well. Send writes an optional
 * request block and then splits a payload into blocks of at most kMaxBlockData bytes. Transact
 * sends a one-block request followed by ENQ, then collects reply blocks, checking each one's
 * header, sequence, end byte and CRC and acknowledging the good ones until an ETB block ends the
 * reply. broken_ marks a line that has gone or failed a read or write, and every later step then
 * gives up. fault_ records why a step failed, and Settle gives the final verdict.
 */
#include "link/transfer.hpp"

#include <algorithm>
#include <cstring>

namespace krt::link {

namespace {
// Slices of a long sleep when a cancel flag may cut it short.
constexpr int kPauseSliceMs = 50;
}  // namespace

CTransfer::CTransfer(Port& port) : port_(port), trace_(Trace::FromEnvironment()) {}

CTransfer::~CTransfer() {
  CTransfer::Close();
}

int CTransfer::Open(const std::string& device, int baudRate) {
  // Any earlier descriptor is closed first. heard_ restarts, so it reflects only this session.
  Close();
  heard_ = false;
  const int result = port_.Open(device, baudRate);
  if (trace_.On()) {
    std::string text = "open " + device + " at " + std::to_string(baudRate) + " baud: ";
    text += result == 1 ? "ok" : "failed: " + port_.LastError();
    // Whether a USB adapter passes bytes on at once, or after its latency timer.
    if (result == 1 && !port_.OpenNote().empty()) text += " (" + port_.OpenNote() + ")";
    trace_.Note(text);
  }
  // Only exactly 1 from the port counts as success; any other value becomes 0.
  return result == 1 ? 1 : 0;
}

// It waits until the receive count stays unchanged for kSettleQuietMs, or for at most
// kSettleLimitMs, then discards what was received. Every change in the count counts as hearing the
// device.
void CTransfer::LetLineFallQuiet() {
  if (!port_.IsOpen() || broken_) return;
  const std::int64_t start = port_.NowMs();
  std::int64_t quietSince = start;
  int last = port_.QueuedCount();
  for (;;) {
    const std::int64_t now = port_.NowMs();
    // A negative count means the port is gone; the wait ends without a purge.
    if (last < 0) return;
    if (now - quietSince >= kSettleQuietMs) break;
    if (now - start >= kSettleLimitMs) {
      trace_.Note("the line does not fall quiet; releasing the port anyway");
      break;
    }
    port_.WaitForInput(kPollMs);
    const int queued = port_.QueuedCount();
    // Counts are compared with each other rather than with zero. Bytes that sit unread in the
    // queue do not restart the quiet time; only new arrivals do.
    if (queued != last) {
      heard_ = true;
      quietSince = port_.NowMs();
    }
    last = queued;
  }
  port_.PurgeQueues(Purge::kReceive);
}

void CTransfer::Close() {
  if (!port_.IsOpen()) return;
  port_.Close();
  trace_.Note("close");
}

bool CTransfer::Cancelled(const CancelFlag* cancel) const {
  // A null flag means the caller cannot cancel. Any non-zero value counts as cancelled.
  return cancel != nullptr && cancel->load() != 0;
}

void CTransfer::Report(std::size_t bytesDone) {
  if (progress_) progress_(bytesDone);
}

// This restarts the silence clock. The waiting callback hears 0 only after it has been shown a
// count, not on every byte.
void CTransfer::NoteHeard() {
  heard_at_ms_ = port_.NowMs();
  if (waiting_shown_ == 0) return;
  waiting_shown_ = 0;
  if (waiting_) waiting_(0);
}

void CTransfer::NoteWaiting() {
  if (!waiting_) return;
  // This is the number of whole seconds since the device last spoke: 2500 ms gives 2. Each count
  // is reported once, so the next report is 3.
  const int seconds = static_cast<int>((port_.NowMs() - heard_at_ms_) / 1000);
  if (seconds < 1 || seconds == waiting_shown_) return;
  waiting_shown_ = seconds;
  waiting_(seconds);
}

void CTransfer::Pause(int milliseconds, const CancelFlag* cancel) {
  // With no flag and no callback to check between slices, one plain sleep is enough.
  if (cancel == nullptr && !waiting_) {
    port_.Sleep(milliseconds);
    return;
  }
  // The sleep goes in slices of at most kPauseSliceMs, so a cancel is seen within one slice and
  // the silence count keeps ticking. For example, 120 ms becomes sleeps of 50, 50 and 20.
  for (int left = milliseconds; left > 0 && !Cancelled(cancel); left -= kPauseSliceMs) {
    port_.Sleep(std::min(left, kPauseSliceMs));
    NoteWaiting();
  }
}

// This waits until at least n bytes are queued and then reads exactly n, all within kAnswerWaitMs
// of the call. Only a negative count or a failed read marks the line broken. A cancel or a
// time-out returns false but leaves the line usable for a retry.
bool CTransfer::ReadExact(std::uint8_t* buffer, std::size_t n, const CancelFlag* cancel) {
  const std::int64_t start = port_.NowMs();
  for (;;) {
    if (broken_ || Cancelled(cancel)) return false;
    const int queued = port_.QueuedCount();
    if (queued < 0) {
      broken_ = true;
      trace_.Note("device gone");
      return false;
    }
    if (queued > 0) {
      heard_ = true;
      NoteHeard();
    }
    // This also holds for n of zero, which succeeds without any read.
    if (static_cast<std::size_t>(queued) >= n) {
      if (n != 0 && !port_.Read(buffer, n)) {
        broken_ = true;
        trace_.Note("read failed");
        return false;
      }
      return true;
    }
    const std::int64_t waited = port_.NowMs() - start;
    if (waited >= kAnswerWaitMs) return false;
    // The wait never runs past the deadline: when less than kPollMs is left, only what is left is
    // waited.
    port_.WaitForInput(static_cast<int>(std::min<std::int64_t>(kPollMs, kAnswerWaitMs - waited)));
    NoteWaiting();
  }
}

// This reads one byte at a time until it finds STX, which stays in block[0], and discards
// everything before it. It gives up after kStxWaitMs. Discarded bytes are kept only while tracing,
// so they can be logged once as a single line.
bool CTransfer::WaitForStx(std::uint8_t* block, const CancelFlag* cancel) {
  const std::int64_t start = port_.NowMs();
  Bytes noise;  // kept only while tracing
  auto traceNoise = [&] {
    if (!noise.empty()) trace_.Received(noise, "discarded before STX");
  };
  for (;;) {
    // Giving up here only shortens a wait whose outcome is failure anyway.
    if (broken_ || Cancelled(cancel)) {
      traceNoise();
      return false;
    }
    const int queued = port_.QueuedCount();
    if (queued < 0) {
      broken_ = true;
      traceNoise();
      trace_.Note("device gone");
      return false;
    }
    if (queued > 0) {
      heard_ = true;
      NoteHeard();
    }
    // Only the counted bytes are read, so whatever follows STX stays queued for the header read.
    for (int i = 0; i < queued; ++i) {
      if (!port_.Read(block, 1)) {
        broken_ = true;
        traceNoise();
        trace_.Note("read failed");
        return false;
      }
      if (block[0] == kStx) {
        traceNoise();
        return true;
      }
      if (trace_.On()) noise.push_back(block[0]);
    }
    const std::int64_t waited = port_.NowMs() - start;
    if (waited >= kStxWaitMs) {
      traceNoise();
      trace_.Note("no reply block");
      return false;
    }
    port_.WaitForInput(static_cast<int>(std::min<std::int64_t>(kPollMs, kStxWaitMs - waited)));
    NoteWaiting();
  }
}

// This sleeps kQuietMs at a time until the queued count stops changing, then empties the receive
// queue. The rest of a damaged block is thereby not taken for the next one. The whole wait is
// bounded by kDrainLimitMs.
void CTransfer::DrainInput(const CancelFlag* cancel) {
  const std::int64_t start = port_.NowMs();
  for (;;) {
    if (broken_ || Cancelled(cancel)) break;
    const int before = port_.QueuedCount();
    port_.Sleep(kQuietMs);
    const int after = port_.QueuedCount();
    if (before < 0 || after < 0) {
      broken_ = true;
      trace_.Note("device gone");
      return;
    }
    // The count is the same across one sleep, so nothing new arrived and the line is quiet.
    if (before == after) break;
    // A line that never falls quiet (a babbling device, a loop-back) must
    // not hold the exchange forever.
    if (port_.NowMs() - start >= kDrainLimitMs) {
      trace_.Note("input does not fall quiet; discarding it");
      break;
    }
  }
  // A cancel or the time limit still purges the queue; only a gone line returns without purging.
  port_.PurgeQueues(Purge::kReceive);
}

bool CTransfer::WriteBytes(std::span<const std::uint8_t> bytes) {
  if (broken_ || !port_.IsOpen()) return false;
  // The bytes are traced before the write, so a failed write still shows what was attempted.
  trace_.Sent(bytes);
  if (!port_.Write(bytes)) {
    broken_ = true;
    trace_.Note("write failed");
    return false;
  }
  port_.Flush();
  return true;
}

bool CTransfer::WriteControl(std::uint8_t byte) {
  return WriteBytes({&byte, 1});
}

bool CTransfer::ReadAnswer(std::uint8_t& byte, const CancelFlag* cancel) {
  if (!ReadExact(&byte, 1, cancel)) return false;
  trace_.Received({&byte, 1});
  return true;
}

ExchangeFault CTransfer::StrayOrEcho(std::uint8_t first, std::span<const std::uint8_t> block,
                                     const CancelFlag* cancel) {
  // An unexpected answer that equals the block's first byte may be the block coming back. In that
  // case the rest of the block is read and compared: a full match gives kEcho, and anything else
  // gives kStrayAnswer.
  if (block.empty() || first != block[0]) return ExchangeFault::kStrayAnswer;
  std::uint8_t rest[kMaxBlockSize];
  // The length is capped at the stack buffer's size.
  const std::size_t n = std::min(block.size() - 1, sizeof rest);
  if (!ReadExact(rest, n, cancel)) return ExchangeFault::kStrayAnswer;
  trace_.Received({rest, n}, "the host's own bytes?");
  return std::equal(rest, rest + n, block.begin() + 1) ? ExchangeFault::kEcho : ExchangeFault::kStrayAnswer;
}

// This writes the block and reads its answer, sending again up to kMaxAttempts times on silence,
// on NAK to a followed block, or when a last block is asked for again. A kFollowed block needs
// ACK. A kWholeMessage or kLastData block needs ACK or NAK followed by EOT.
bool CTransfer::SendBlock(std::span<const std::uint8_t> block, Role role, const CancelFlag* cancel) {
  int attempts = 0;
  const bool last = role == Role::kLastData;
  for (;;) {
    // Told before the bytes go: from the first of them on, the device may take the message.
    if (last && last_block_notice_) last_block_notice_();
    if (!WriteBytes(block)) return false;
    // This is set once the bytes are written. It is cleared only if the device asks for this block
    // again.
    if (last) last_block_written_ = true;
    // The device may take the last block whatever the host does now: a cancel
    // no longer shortens the wait for its answer, only a second one does.
    const CancelFlag* answerCancel = last ? insist_ : cancel;
    std::uint8_t answer = 0;
    if (!ReadAnswer(answer, answerCancel)) {
      // A broken line, or a cancel that applies to this wait, fails at once. Plain silence is
      // retried after a pause.
      if (broken_ || Cancelled(answerCancel)) return false;
      trace_.Note("no answer");
      fault_ = ExchangeFault::kNoAnswer;
      Pause(kRetrySleepMs, answerCancel);
      // A cancel still stops the block from being sent again.
      if (++attempts >= kMaxAttempts || Cancelled(cancel)) return false;
      continue;
    }
    if (answer != kAck && answer != kNak) {
      fault_ = StrayOrEcho(answer, block, cancel);
      return false;
    }
    if (role == Role::kFollowed) {
      if (answer == kAck) return true;
      // NAK to a non-final block records kRefused, and the block is sent again unless the attempts
      // are used up or a cancel stops it.
      fault_ = ExchangeFault::kRefused;
    } else {
      // The device closes a message with EOT whether it took the last block
      // well or not; it reports trouble with the content in its status.
      std::uint8_t closing = 0;
      // This is set before the closing read, so any failure from here on reads as a stray answer
      // unless Settle turns it into line gone or cancelled.
      fault_ = ExchangeFault::kStrayAnswer;
      if (!ReadAnswer(closing, answerCancel)) return false;
      if (closing == kEot) return true;
      if (role == Role::kWholeMessage) return false;
      // Asked for again: the device did not take this copy.
      last_block_written_ = false;
    }
    // This is reached after NAK to a followed block, or after a last block is asked for again.
    // Each of these counts as one attempt.
    if (++attempts >= kMaxAttempts || Cancelled(cancel)) return false;
  }
}

// Success clears the fault. A broken line, or a set cancel flag, replaces whatever fault the steps
// recorded. Otherwise the recorded fault stands.
int CTransfer::Settle(int result, const CancelFlag* cancel) {
  if (result == 1) {
    fault_ = ExchangeFault::kNone;
  } else if (broken_) {
    fault_ = ExchangeFault::kLineGone;
  } else if (Cancelled(cancel)) {
    fault_ = ExchangeFault::kCancelled;
  }
  return result;
}

int CTransfer::Send(std::uint8_t requestCommand, const std::uint8_t* requestData, int requestLength,
                    std::uint8_t dataCommand, const std::uint8_t* payload, int dataLength, const CancelFlag* cancel) {
  fault_ = ExchangeFault::kNone;
  return Settle(SendMessage(requestCommand, requestData, requestLength, dataCommand, payload, dataLength, cancel),
                cancel);
}

int CTransfer::SendMessage(std::uint8_t requestCommand, const std::uint8_t* requestData, int requestLength,
                           std::uint8_t dataCommand, const std::uint8_t* payload, int dataLength,
                           const CancelFlag* cancel) {
  // Both flags start fresh for each message. NoteHeard restarts the silence clock, so waiting
  // seconds count from this call.
  broken_ = false;
  last_block_written_ = false;
  NoteHeard();
  // A request too long for one block, a negative payload length or missing data is rejected before
  // anything goes onto the line.
  if (requestLength < 0 || static_cast<std::size_t>(requestLength) > kMaxBlockData || dataLength < 0) return 0;
  if ((requestLength > 0 && requestData == nullptr) || (dataLength > 0 && payload == nullptr)) return 0;
  if (!port_.IsOpen()) return 0;
  // Leftovers from an earlier exchange are dropped in both directions, so the first answer read
  // belongs to this message.
  port_.PurgeQueues(Purge::kAll);

  std::uint8_t block[kMaxBlockSize];
  std::uint8_t sequence = 0;
  // A requestCommand of 0 skips the request block; the data blocks then start at sequence 0.
  if (requestCommand != 0) {
    const std::size_t length = BuildBlock(0, requestCommand, {requestData, static_cast<std::size_t>(requestLength)},
                                          dataCommand != 0 ? kEtx : kEtb, block);
    if (!SendBlock({block, length}, dataCommand != 0 ? Role::kFollowed : Role::kWholeMessage, cancel)) return 0;
    if (dataCommand == 0) return 1;
    sequence = 1;
  }
  // A data command with a zero length sends no data blocks, and the call succeeds after the
  // request alone.
  if (dataCommand == 0 || dataLength == 0) return 1;

  const std::size_t total = static_cast<std::size_t>(dataLength);
  std::size_t offset = 0;
  while (offset < total) {
    // A payload two and a half times kMaxBlockData long goes out as two full blocks ending in ETX
    // and a half block ending in ETB.
    const std::size_t chunk = std::min(total - offset, kMaxBlockData);
    const bool last = chunk == total - offset;
    const std::size_t length = BuildBlock(sequence, dataCommand, {payload + offset, chunk}, last ? kEtb : kEtx, block);
    if (!SendBlock({block, length}, last ? Role::kLastData : Role::kFollowed, cancel)) return 0;
    ++sequence;  // wraps from 255 to 0
    offset += chunk;
    // Progress counts payload bytes delivered, not bytes on the wire.
    Report(offset);
  }
  return 1;
}

int CTransfer::Transact(std::uint8_t requestCommand, const std::uint8_t* requestData, int requestLength,
                        std::uint8_t replyCommand, std::uint8_t* reply, int replyCapacity, int* replyLength,
                        const CancelFlag* cancel) {
  fault_ = ExchangeFault::kNone;
  return Settle(TransactMessage(requestCommand, requestData, requestLength, replyCommand, reply, replyCapacity,
                                replyLength, cancel),
                cancel);
}

int CTransfer::TransactMessage(std::uint8_t requestCommand, const std::uint8_t* requestData, int requestLength,
                               std::uint8_t replyCommand, std::uint8_t* reply, int replyCapacity, int* replyLength,
                               const CancelFlag* cancel) {
  broken_ = false;
  NoteHeard();
  // The length is zeroed first, so a failed call never leaves an earlier length behind.
  if (replyLength != nullptr) *replyLength = 0;
  if (requestLength < 0 || static_cast<std::size_t>(requestLength) > kMaxBlockData) return 0;
  if ((requestLength > 0 && requestData == nullptr) || replyCapacity < 0 || (replyCapacity > 0 && reply == nullptr)) {
    return 0;
  }
  if (!port_.IsOpen()) return 0;
  port_.PurgeQueues(Purge::kAll);

  std::uint8_t block[kMaxBlockSize];
  const std::size_t requestSize =
      BuildBlock(0, requestCommand, {requestData, static_cast<std::size_t>(requestLength)}, kEtx, block);
  // The request must be acknowledged; ENQ then asks the device for its reply.
  if (!SendBlock({block, requestSize}, Role::kFollowed, cancel)) return 0;
  if (!WriteControl(kEnq)) return 0;

  enum class Outcome { kGood, kBadHeader, kLost, kBadChecksum };
  const std::size_t capacity = static_cast<std::size_t>(replyCapacity);
  std::uint8_t expected = 0;
  std::size_t stored = 0;
  // A device that never ends its reply (ETX blocks without end) is cut off
  // past the buffer plus a margin, or past twice the time that many bytes
  // take on the wire plus the wait for a block.
  const std::size_t replyLimit = capacity + kReplyMarginBytes;
  // The deadline is kStxWaitMs plus twice the wire time of replyLimit plus one block, at
  // kByteTimeUs microseconds per byte.
  const std::int64_t replyDeadline =
      port_.NowMs() + kStxWaitMs + 2 * static_cast<std::int64_t>(replyLimit + kMaxBlockSize) * kByteTimeUs / 1000;
  std::size_t received = 0;
  for (;;) {
    if (port_.NowMs() > replyDeadline) {
      trace_.Note("the reply does not end in time");
      fault_ = ExchangeFault::kEndlessReply;
      return 0;
    }
    // attempts counts tries at one block and restarts for each new sequence number.
    int attempts = 0;
    for (;;) {
      if (!WaitForStx(block, cancel)) {
        // kNoReply is set only when no damaged copy came before; otherwise the earlier
        // kDamagedReply stands.
        if (attempts == 0) fault_ = ExchangeFault::kNoReply;
        return 0;
      }
      std::size_t got = 1;
      std::size_t n = 0;
      Outcome outcome = Outcome::kGood;
      const char* note = nullptr;
      if (!ReadExact(block + 1, 5, cancel)) {
        outcome = Outcome::kBadHeader;
        note = "header missing";
      } else {
        got = 6;
        const std::uint8_t sequence = block[1];
        const std::uint8_t command = block[3];
        // The length is big-endian: bytes 0x01 and 0x20 give 288.
        n = (std::size_t{block[4]} << 8) | block[5];
        // Byte 2 must be the complement of the sequence: sequence 0x03 needs 0xFC.
        if (block[2] != static_cast<std::uint8_t>(sequence ^ 0xFF)) {
          outcome = Outcome::kBadHeader;
          note = "inverted sequence wrong";
        } else if (command != kErrorCommand && sequence != expected) {
          outcome = Outcome::kBadHeader;
          note = "unexpected sequence";
        } else if (n > kMaxBlockData) {
          outcome = Outcome::kBadHeader;
          note = "length too large";
        } else if (command != kErrorCommand && command != replyCommand) {
          trace_.Received({block, got}, "unexpected reply command");
          fault_ = ExchangeFault::kOtherReply;
          return 0;
        } else if (n != 0 && !ReadExact(block + 6, n, cancel)) {
          outcome = Outcome::kLost;
          note = "data missing";
        } else if (got = 6 + n; !ReadExact(block + 6 + n, 3, cancel)) {
          outcome = Outcome::kLost;
          note = "trailer missing";
        } else {
          got = 9 + n;
          const std::uint8_t end = block[6 + n];
          const std::uint16_t received = static_cast<std::uint16_t>((block[7 + n] << 8) | block[8 + n]);
          if (end != kEtx && end != kEtb) {
            outcome = Outcome::kLost;
            note = "end byte wrong";
          } else if (Crc16({block, 7 + n}) != received) {
            outcome = Outcome::kBadChecksum;
            note = "checksum wrong";
          }
        }
      }
      if (trace_.On()) trace_.Received({block, got}, note != nullptr ? note : "");
      // A line that broke during the reads ends the exchange here, after its partial block has
      // been traced.
      if (broken_) return 0;

      if (outcome == Outcome::kGood) {
        received += n;
        // received counts every good data byte, whereas stored counts only the bytes that fitted.
        if (received > replyLimit) {
          trace_.Note("the reply runs far past its buffer");
          fault_ = ExchangeFault::kEndlessReply;
          return 0;
        }
        // A reply larger than the buffer: what does not fit is acknowledged
        // and dropped, so the device finishes its message.
        if (stored + n <= capacity) {
          if (n != 0) std::memcpy(reply + stored, block + 6, n);
          stored += n;
          if (replyLength != nullptr) *replyLength = static_cast<int>(stored);
        }
        if (!WriteControl(kAck)) return 0;
        Report(stored);
        if (block[6 + n] == kEtb) {
          if (!WriteControl(kEot)) return 0;
          // An error block ends the reply with a length of 0, so callers receive an error frame as
          // an empty reply.
          if (block[3] == kErrorCommand && replyLength != nullptr) *replyLength = 0;
          return 1;
        }
        // Only a good non-final block advances the expected sequence; break then starts the next
        // block with fresh attempts.
        ++expected;  // wraps from 255 to 0
        break;
      }
      if (Cancelled(cancel)) return 0;
      fault_ = ExchangeFault::kDamagedReply;
      // A bad checksum is answered with NAK to ask for the block again. A bad header first drains
      // the rest of the block. Lost data sends nothing and waits for the next STX.
      if (outcome == Outcome::kBadChecksum) {
        if (!WriteControl(kNak)) return 0;
      } else if (outcome == Outcome::kBadHeader) {
        DrainInput(cancel);
        if (broken_) return 0;
      }
      // Each damaged copy counts as one attempt, and kMaxAttempts damaged copies of the same block
      // end the exchange.
      if (++attempts >= kMaxAttempts) return 0;
    }
  }
}

}  // namespace krt::link
