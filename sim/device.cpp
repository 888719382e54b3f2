/*
 * Simulates the device end of the block link. Bytes from the host are assembled into blocks,
 * requests are answered with replies split into blocks, and a CONFIG image can be downloaded into
 * it, with configurable faults injected along the way. Two state machines run together: parse_
 * tracks where the incoming bytes stand within a block, and phase_ tracks the exchange, from idle
 * through awaiting ENQ, ACK, EOT or data, to silent, babbling or vanished. Time comes only from
 * the caller's now, and NextDeadline tells the caller when Advance must run for time-outs to fire.
 * Output, log lines, requests and downloads pile up until the matching Take call drains them.
 */
#include "sim/device.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace krt::sim {
namespace {

using link::kAck;
using link::kEnq;
using link::kEot;
using link::kErrorCommand;
using link::kEtb;
using link::kEtx;
using link::kNak;
using link::kStx;

// Requests use upper-case command letters and their replies the lower-case letter.
constexpr std::uint8_t kStatusRequest = 'S';
constexpr std::uint8_t kStatusReply = 's';
constexpr std::uint8_t kGetRequest = 'G';
constexpr std::uint8_t kGetReply = 'g';
constexpr std::uint8_t kPutRequest = 'P';
constexpr std::uint8_t kPutData = 'p';

// Noise holds no STX, so the host's hunt for the block start skips it all.
constexpr std::array<std::uint8_t, 8> kNoise = {0xFF, 0x00, 0x55, 0xAA, 0x06, 0x15, 0x04, 0x03};
// Garbage with a block start whose inverted sequence byte is wrong, so a
// host that finds the STX must drain a line that keeps talking.
constexpr std::array<std::uint8_t, 8> kBabble = {0x02, 0x11, 0x11, 0x47, 0x55, 0xAA, 0x13, 0x37};

// The area name must match the block's data exactly, with no terminator or padding.
bool IsArea(ByteView data, std::string_view name) {
  return data.size() == name.size() && std::equal(name.begin(), name.end(), data.begin());
}

std::string CommandName(std::uint8_t c) {
  if (c >= 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
  return "0x" + std::to_string(c);
}

}  // namespace

// The NAK and corrupt-checksum counters are set once here and are used up over the device's life,
// not per exchange. Clamping the block size to at least 1 keeps the division in StartReply from
// dividing by zero.
SimulatedDevice::SimulatedDevice(DeviceSetup setup)
    : setup_(std::move(setup)), nak_left_(setup_.faults.nak_blocks), corrupt_left_(setup_.faults.corrupt_crc_blocks) {
  setup_.block_size = std::clamp<std::size_t>(setup_.block_size, 1, link::kMaxBlockData);
  block_.reserve(link::kMaxBlockSize);
}

// Byte 0 holds the type code and byte 2 the last error code; every other byte is zero.
std::array<std::uint8_t, 16> SimulatedDevice::Status() const {
  std::array<std::uint8_t, 16> s{};
  s[0] = static_cast<std::uint8_t>(setup_.type_code);
  s[2] = error_code_;
  return s;
}

// Each Take call moves its contents out and leaves the member empty, so every item is handed out
// once.
Bytes SimulatedDevice::TakeOutput() {
  return std::exchange(out_, {});
}

std::optional<Bytes> SimulatedDevice::TakeDownload() {
  return std::exchange(completed_, std::nullopt);
}

std::optional<Bytes> SimulatedDevice::TakeReceived() {
  return std::exchange(received_, std::nullopt);
}

std::vector<std::string> SimulatedDevice::TakeRequests() {
  return std::exchange(requests_, {});
}

void SimulatedDevice::NoteRequest(std::uint8_t command, ByteView data) {
  std::string name(1, static_cast<char>(command));
  if (!data.empty()) {
    name += ' ';
    name.append(data.begin(), data.end());
  }
  requests_.push_back(std::move(name));
}

std::vector<std::string> SimulatedDevice::TakeLog() {
  return std::exchange(log_, {});
}

void SimulatedDevice::Log(std::string line) {
  log_.push_back(std::move(line));
}

// Returns n bytes cycling through kBabble. babble_pos_ carries over between calls, so the pattern
// continues where the last call stopped.
Bytes SimulatedDevice::BabbleBytes(std::size_t n) {
  if (!Babbling()) return {};
  Bytes b(n);
  for (auto& x : b) x = kBabble[babble_pos_++ % kBabble.size()];
  return b;
}

bool SimulatedDevice::FaultsApply() const {
  // Faults hit only exchanges whose command letter appears in faults.commands. exchange_command_
  // is set by the latest request, so its reply blocks and the data blocks of a Put share that
  // request's letter.
  return setup_.faults.commands.find(static_cast<char>(exchange_command_)) != std::string::npos;
}

bool SimulatedDevice::TakeNakFault() {
  // Each granted fault uses up one of the configured NAKs.
  if (nak_left_ <= 0 || !FaultsApply()) return false;
  --nak_left_;
  return true;
}

// Returns the earliest pending time-out, or nullopt if none is pending or the device has vanished.
std::optional<SimTime> SimulatedDevice::NextDeadline() const {
  if (phase_ == Phase::kVanished) return std::nullopt;
  std::optional<SimTime> next;
  auto consider = [&next](SimTime t) { next = next ? std::min(*next, t) : t; };
  if (parse_ == Parse::kHeader || parse_ == Parse::kBody) consider(last_byte_ + kBlockGapLimit);
  if (parse_ == Parse::kDiscard) consider(quiet_until_);
  if (phase_ == Phase::kAwaitAck || phase_ == Phase::kAwaitEot) consider(ack_deadline_);
  return next;
}

void SimulatedDevice::Advance(SimTime now) {
  if (phase_ == Phase::kVanished) return;
  // A block whose bytes stop arriving for kBlockGapLimit is dropped without any reply.
  if ((parse_ == Parse::kHeader || parse_ == Parse::kBody) && now >= last_byte_ + kBlockGapLimit) {
    // The host stopped in the middle of a block; what came is worthless.
    parse_ = Parse::kScan;
    Log("host block broken off after " + std::to_string(block_.size()) + " bytes");
  }
  if (parse_ == Parse::kDiscard && now >= quiet_until_) {
    // The rest of the damaged block has passed; ask for it again.
    parse_ = Parse::kScan;
    // In the silent and babbling phases the device stays mute even here.
    if (phase_ != Phase::kSilent && phase_ != Phase::kBabble) Put(kNak);
  }
  if (phase_ == Phase::kAwaitEot && now >= ack_deadline_) {
    LogLostHandshake();
    phase_ = Phase::kIdle;
  }
  if (phase_ == Phase::kAwaitAck && now >= ack_deadline_) {
    // transmissions_ counts sends of the current block, including the first. Once it reaches the
    // limit, a missed ACK ends the reply instead of resending the block.
    if (transmissions_ >= kMaxTransmissions) {
      LogLostHandshake();
      Log("giving up on the reply");
      phase_ = Phase::kIdle;
    } else {
      SendReplyBlock(now);
    }
  }
}

void SimulatedDevice::Receive(ByteView bytes, SimTime now) {
  // Advance runs first so that time-outs due before these bytes fire before the bytes are parsed.
  Advance(now);
  for (std::uint8_t b : bytes) {
    // Once the device vanishes mid-stream, the rest of the bytes are dropped.
    if (phase_ == Phase::kVanished) return;
    ReceiveByte(b, now);
  }
}

void SimulatedDevice::ReceiveByte(std::uint8_t b, SimTime now) {
  switch (parse_) {
    case Parse::kScan:
      if (b == kStx) {
        block_.assign(1, b);
        parse_ = Parse::kHeader;
        last_byte_ = now;
      } else {
        OnControlByte(b, now);
      }
      return;
    case Parse::kHeader: {
      block_.push_back(b);
      last_byte_ = now;
      // The header is six bytes, and bytes 4 and 5 hold the data length big-endian; for example,
      // 0x01 then 0x00 means 256.
      if (block_.size() < 6) return;
      const std::size_t length = (std::size_t{block_[4]} << 8) | block_[5];
      // Byte 2 must be the inverse of the sequence byte; for example, sequence 0x01 needs 0xFE.
      if (block_[2] != static_cast<std::uint8_t>(block_[1] ^ 0xFF) || length > link::kMaxBlockData) {
        // The length cannot be trusted, so wait for the line to fall quiet.
        parse_ = Parse::kDiscard;
        quiet_until_ = now + kQuietBeforeNak;
        Log("damaged block header, NAK when the line is quiet");
        return;
      }
      block_need_ = length + link::kBlockOverhead;
      parse_ = Parse::kBody;
      // The vanish fault on a download fires as soon as a data block's header is complete, so its
      // body never arrives.
      if (phase_ == Phase::kAwaitData && block_[3] == kPutData && setup_.faults.vanish_mid_block && FaultsApply()) {
        Log("vanishing in the middle of a host block");
        phase_ = Phase::kVanished;
      }
      return;
    }
    case Parse::kBody:
      block_.push_back(b);
      last_byte_ = now;
      if (block_.size() == block_need_) {
        parse_ = Parse::kScan;
        OnBlock();
      }
      return;
    case Parse::kDiscard:
      // Every byte received while discarding pushes the NAK back, so the NAK comes only after
      // kQuietBeforeNak of silence on the line.
      quiet_until_ = now + kQuietBeforeNak;
      return;
  }
}

void SimulatedDevice::OnControlByte(std::uint8_t b, SimTime now) {
  // Each ENQ restarts the reply from block 0.
  if (phase_ == Phase::kAwaitEnq && b == kEnq) {
    Log("ENQ: the reply starts");
    reply_index_ = 0;
    transmissions_ = 0;
    SendReplyBlock(now);
    return;
  }
  if (phase_ == Phase::kAwaitEot) {
    if (b == kEot) phase_ = Phase::kIdle;
    return;
  }
  if (phase_ != Phase::kAwaitAck) return;  // stray bytes, leftovers
  if (b == kAck) {
    // An error frame counts as one extra block. The ACK of the final block moves the device to
    // wait for the host's EOT.
    const std::size_t total = reply_blocks_ + (reply_error_end_ ? 1 : 0);
    if (++reply_index_ >= total) {
      phase_ = Phase::kAwaitEot;
      ack_deadline_ = now + kAckWait;
      return;
    }
    // The send count resets only when the device moves to a new block; a NAK resends the block and
    // keeps counting.
    transmissions_ = 0;
    SendReplyBlock(now);
  } else if (b == kNak) {
    if (transmissions_ >= kMaxTransmissions) {
      Log("reply block " + std::to_string(reply_index_) + " refused too often, giving up");
      phase_ = Phase::kIdle;
      return;
    }
    SendReplyBlock(now);
  }
}

void SimulatedDevice::OnDamagedBlock(const char* why) {
  Log(std::string("host block refused: ") + why);
  if (phase_ == Phase::kSilent || phase_ == Phase::kBabble) return;
  // The end byte sits three from the end, just before the two CRC bytes. ETB marks the host's last
  // block.
  if (phase_ == Phase::kAwaitData && block_[block_.size() - 3] == kEtb) {
    // A damaged last block cannot be asked for again: NAK EOT closes the
    // message, and the status tells the host the image was not taken.
    Put(kNak);
    Put(kEot);
    FinishDownload(false);
    return;
  }
  Put(kNak);
}

void SimulatedDevice::OnBlock() {
  const std::size_t n = block_.size() - link::kBlockOverhead;
  const std::uint8_t endByte = block_[6 + n];
  // The CRC covers everything from STX through the end byte; the received value is big-endian.
  const std::uint16_t crc = link::Crc16({block_.data(), 7 + n});
  const std::uint16_t got = static_cast<std::uint16_t>((block_[7 + n] << 8) | block_[8 + n]);
  // The end byte is checked before the CRC, and a bad end byte never aborts a download.
  if (endByte != kEtx && endByte != kEtb) {
    Log("host block refused: end byte neither ETX nor ETB");
    if (phase_ != Phase::kSilent && phase_ != Phase::kBabble) Put(kNak);
    return;
  }
  if (crc != got) {
    OnDamagedBlock("wrong checksum");
    return;
  }
  const std::uint8_t sequence = block_[1];
  const std::uint8_t command = block_[3];
  const ByteView data{block_.data() + 6, n};
  if (command == kPutData) {
    // While silent or babbling, the device drops data blocks without any reply.
    if (phase_ == Phase::kSilent || phase_ == Phase::kBabble) return;
    if (phase_ != Phase::kAwaitData) {
      Log("data block outside a download refused");
      Put(kNak);
      return;
    }
    OnDataBlock(sequence, data, endByte);
    return;
  }
  // Every request must carry sequence 0; only data blocks count upward.
  if (sequence != 0) {
    Log("request " + CommandName(command) + " with sequence " + std::to_string(sequence) + " refused");
    if (phase_ != Phase::kSilent && phase_ != Phase::kBabble) Put(kNak);
    return;
  }
  OnRequest(command, data, endByte);
}

void SimulatedDevice::LogLostHandshake() {
  if (phase_ == Phase::kAwaitEot) {
    Log("handshake lost: the host's EOT after the reply never came");
  } else {
    Log("handshake lost: reply block " + std::to_string(reply_index_) + " was never acknowledged");
  }
}

void SimulatedDevice::OnRequest(std::uint8_t command, ByteView data, std::uint8_t endByte) {
  // A new request ends whatever exchange was under way; a reply the host
  // did not close is a lost handshake, which a stricter device would not forgive.
  if (phase_ == Phase::kAwaitAck || phase_ == Phase::kAwaitEot) LogLostHandshake();
  ++request_count_;
  exchange_command_ = command;
  // Any new request resets the exchange to idle and clears a half-received download.
  phase_ = Phase::kIdle;
  download_.clear();

  if (setup_.faults.silent && FaultsApply()) {
    phase_ = Phase::kSilent;
    Log("request " + CommandName(command) + " ignored (silent)");
    return;
  }
  // The device understands Status with no data, Get with CONFIG or TREND, and Put with CONFIG, and
  // each must end with ETX.
  const bool known =
      endByte == kEtx && ((command == kStatusRequest && data.empty()) ||
                          (command == kGetRequest && (IsArea(data, "CONFIG") || IsArea(data, "TREND"))) ||
                          (command == kPutRequest && IsArea(data, "CONFIG")));
  if (!known) {
    NoteRequest(command, data);
    Log("request " + CommandName(command) + " not understood, NAK");
    Put(kNak);
    // An unknown request that ends with ETB also gets EOT after the NAK.
    if (endByte == kEtb) Put(kEot);
    return;
  }
  // The NAK fault is checked only after the request passes validation, so an unknown request does
  // not use one up.
  if (TakeNakFault()) {
    Log("request " + CommandName(command) + " NAKed (fault)");
    Put(kNak);
    return;
  }
  NoteRequest(command, data);
  // The ACK goes out before the silent-after-request and babble faults take effect, so the host
  // sees its request accepted.
  Put(kAck);
  if (setup_.faults.silent_after_request && FaultsApply()) {
    phase_ = Phase::kSilent;
    Log("request " + CommandName(command) + " acknowledged, then silent");
    return;
  }
  if (setup_.faults.babble && FaultsApply()) {
    phase_ = Phase::kBabble;
    Log("request " + CommandName(command) + " acknowledged, then babbling");
    return;
  }
  switch (command) {
    case kStatusRequest: {
      const auto status = Status();
      // At most the 16 status bytes are sent, whatever status_length asks for.
      const std::size_t length = std::min(setup_.status_length, status.size());
      StartReply(kStatusReply, Bytes(status.begin(), status.begin() + static_cast<std::ptrdiff_t>(length)), false);
      Log("status: type code " + std::to_string(setup_.type_code) + ", error " + std::to_string(error_code_));
      break;
    }
    case kGetRequest:
      // A Get clears the error code, so a Status sent after it reports 0.
      error_code_ = 0;
      if (IsArea(data, "CONFIG")) {
        StartReply(kGetReply, setup_.config_image, false);
        Log("upload CONFIG: " + std::to_string(setup_.config_image.size()) + " bytes");
      } else if (setup_.has_trend) {
        StartReply(kGetReply, setup_.trend_record, false);
        Log("upload TREND: " + std::to_string(setup_.trend_record.size()) + " bytes");
      } else {
        // Without a short trend, the reply is a single error frame with no data.
        StartReply(kGetReply, {}, true);
        Log("upload TREND: no short trend, error frame");
      }
      break;
    case kPutRequest:
      // A Put sends nothing beyond its ACK; data blocks are expected from sequence 1.
      phase_ = Phase::kAwaitData;
      expected_sequence_ = 1;
      any_data_ = false;
      break;
  }
}

void SimulatedDevice::StartReply(std::uint8_t replyCommand, const Bytes& payload, bool errorOnly) {
  reply_command_ = replyCommand;
  reply_ = payload;
  if (errorOnly) {
    reply_.clear();
    reply_blocks_ = 0;
    reply_error_end_ = true;
  } else {
    // The block count rounds up and is at least 1, so an empty payload still gets one block. For
    // example, 300 bytes with block size 128 give 3 blocks of 128, 128 and 44 bytes.
    reply_blocks_ = std::max<std::size_t>(1, (payload.size() + setup_.block_size - 1) / setup_.block_size);
    reply_error_end_ = setup_.faults.error_frame && FaultsApply();
  }
  phase_ = Phase::kAwaitEnq;
}

void SimulatedDevice::SendReplyBlock(SimTime now) {
  std::array<std::uint8_t, link::kMaxBlockSize> block{};
  std::size_t size = 0;
  const auto sequence = static_cast<std::uint8_t>(reply_index_);
  // An index past the data blocks sends the error frame: no data, ending with ETB.
  if (reply_index_ >= reply_blocks_) {
    size = link::BuildBlock(sequence, kErrorCommand, {}, kEtb, block.data());
  } else {
    const std::size_t offset = reply_index_ * setup_.block_size;
    const std::size_t chunk = std::min(setup_.block_size, reply_.size() - offset);
    // ETB marks the final block. When an error frame follows, the last data block ends with ETX
    // instead.
    const bool last = reply_index_ + 1 == reply_blocks_ && !reply_error_end_;
    size =
        link::BuildBlock(sequence, reply_command_, {reply_.data() + offset, chunk}, last ? kEtb : kEtx, block.data());
  }
  const bool faulty = FaultsApply();
  if (faulty && corrupt_left_ > 0) {
    --corrupt_left_;
    // Flipping the final byte spoils the low byte of the CRC.
    block[size - 1] ^= 0xFF;
    Log("reply block " + std::to_string(reply_index_) + " sent with a wrong checksum (fault)");
  }
  if (faulty) {
    // The noise bytes go out ahead of every faulty send, resends included.
    for (int i = 0; i < setup_.faults.noise_bytes; ++i) Put(kNoise[noise_pos_++ % kNoise.size()]);
  }
  if (faulty && setup_.faults.vanish_mid_block) {
    // Only half the block is sent, and then the device stops responding.
    out_.insert(out_.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(size / 2));
    Log("vanishing in the middle of a reply block");
    phase_ = Phase::kVanished;
    return;
  }
  out_.insert(out_.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(size));
  ++transmissions_;
  // Every send restarts the ACK time-out.
  ack_deadline_ = now + kAckWait;
  phase_ = Phase::kAwaitAck;
}

void SimulatedDevice::OnDataBlock(std::uint8_t sequence, ByteView data, std::uint8_t endByte) {
  // Sequence 0 is never taken as a repeat, because any_data_ is still false when block 1 is
  // expected first.
  if (any_data_ && sequence == static_cast<std::uint8_t>(expected_sequence_ - 1)) {
    // Our ACK was lost and the host sent the block again: it is already kept.
    Put(kAck);
    return;
  }
  const bool last = endByte == kEtb;
  // Refusing the last block ends the message with EOT and rejects the whole download.
  auto refuse = [&](const std::string& why) {
    Log("data block " + std::to_string(sequence) + " refused: " + why);
    Put(kNak);
    if (last) {
      Put(kEot);
      FinishDownload(false);
    }
  };
  if (sequence != expected_sequence_) return refuse("expected sequence " + std::to_string(expected_sequence_));
  // max_download caps the total size of the image, not the size of one block.
  if (download_.size() + data.size() > setup_.max_download) return refuse("image too large");
  if (TakeNakFault()) return refuse("NAK (fault)");
  download_.insert(download_.end(), data.begin(), data.end());
  any_data_ = true;
  ++expected_sequence_;
  Put(kAck);
  if (last) {
    Put(kEot);
    FinishDownload(true);
  }
}

void SimulatedDevice::FinishDownload(bool accepted) {
  phase_ = Phase::kIdle;
  // received_ holds every accepted image, even one the device_error fault then reports as failed.
  // Only a download with no device error updates config_image and completed_.
  if (accepted) received_ = download_;
  if (!accepted) {
    error_code_ = kErrorImageRejected;
    Log("download CONFIG rejected, error " + std::to_string(error_code_));
  } else if (setup_.faults.device_error != 0) {
    error_code_ = static_cast<std::uint8_t>(setup_.faults.device_error);
    Log("download CONFIG: " + std::to_string(download_.size()) + " bytes, error " + std::to_string(error_code_) +
        " (fault)");
  } else {
    error_code_ = 0;
    setup_.config_image = download_;
    completed_ = download_;
    Log("download CONFIG: " + std::to_string(download_.size()) + " bytes, kept");
    // One byte of the kept image is bumped when the offset lies inside it, so a later upload no
    // longer matches what was sent.
    if (const auto offset = setup_.change_after_download; offset && *offset < setup_.config_image.size()) {
      ++setup_.config_image[*offset];
      Log("changed byte " + std::to_string(*offset) + " of the image after the download");
    }
  }
  download_.clear();
}

}  // namespace krt::sim
