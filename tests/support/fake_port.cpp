/*
 * Test doubles for a serial port and the device behind it, running on a simulated millisecond
 * clock. FakePort queues input bytes, each tagged with the time it becomes readable, and records
 * every host write. It can check those writes against a script of Expect and Reply steps,
 * delivering the replies once the expectations before them are met. FakeDevice instead hooks the
 * port's write reaction and clock watcher to drive a sim::SimulatedDevice, whose output goes back
 * through Deliver. Time moves only through Sleep and WaitForInput, and both tell the watcher so
 * that the device can act on its own deadlines.
 */
#include "support/fake_port.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "link/frame.hpp"

namespace krt::test {

namespace lk = krt::link;

Bytes B(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Block(std::uint8_t sequence, std::uint8_t command, ByteView data, std::uint8_t endByte) {
  // The buffer is sized for the data plus the block overhead, then cut to the length BuildBlock
  // reports.
  Bytes out(data.size() + lk::kBlockOverhead);
  out.resize(lk::BuildBlock(sequence, command, data, endByte, out.data()));
  return out;
}

std::string Hex(ByteView bytes) {
  std::string s;
  char buf[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // For example, {0x02, 0xAB} gives "02 AB"; buf holds " XX" plus its terminator.
    std::snprintf(buf, sizeof buf, i == 0 ? "%02X" : " %02X", bytes[i]);
    s += buf;
  }
  return s;
}

// ---------------------------------------------------------------- FakePort

void FakePort::Deliver(ByteView bytes, int delayMs) {
  std::int64_t at = now_ + std::max(delayMs, 0);
  // Bytes leave the device in order: nothing overtakes what is already on its way.
  if (!input_.empty()) at = std::max(at, input_.back().at_ms);
  for (std::uint8_t b : bytes) input_.push_back({at, b});
}

FakePort& FakePort::Expect(Bytes host) {
  steps_.push_back({true, std::move(host), 0});
  return *this;
}

FakePort& FakePort::Reply(Bytes device, int delayMs) {
  steps_.push_back({false, std::move(device), delayMs});
  return *this;
}

void FakePort::RunReplies() {
  // Delivers the Reply steps that follow, up to the next Expect or the end of the script.
  while (step_ < steps_.size() && !steps_[step_].expect) {
    Deliver(steps_[step_].bytes, steps_[step_].delay_ms);
    ++step_;
  }
}

void FakePort::FeedScript(ByteView host) {
  // With no script, host writes are not checked at all.
  if (steps_.empty()) return;
  if (step_ == steps_.size()) {
    if (errors_.empty()) errors_ = "host wrote after the script ended: " + Hex(host);
    return;
  }
  // Writes pile up here, so a single expectation may be met across several writes.
  script_input_.insert(script_input_.end(), host.begin(), host.end());
  while (step_ < steps_.size() && steps_[step_].expect) {
    const Bytes& want = steps_[step_].bytes;
    const std::size_t n = std::min(want.size(), script_input_.size());
    if (!std::equal(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(n), script_input_.begin())) {
      errors_ = "step " + std::to_string(step_) + ": expected " + Hex(want) + ", host wrote " + Hex(script_input_);
      // A mismatch ends the script, so later writes add no further errors.
      step_ = steps_.size();
      script_input_.clear();
      return;
    }
    // The writes so far match as a prefix; wait for the rest.
    if (script_input_.size() < want.size()) return;
    script_input_.erase(script_input_.begin(), script_input_.begin() + static_cast<std::ptrdiff_t>(want.size()));
    ++step_;
    RunReplies();
  }
  if (step_ == steps_.size() && !script_input_.empty()) {
    if (errors_.empty()) errors_ = "host wrote after the script ended: " + Hex(script_input_);
    script_input_.clear();
  }
}

void FakePort::FailOpen(std::string error, link::PortFailure failure) {
  // FailOpen and RefuseSettings exclude each other: each one clears the other's flag.
  fail_open_ = true;
  refuse_settings_ = false;
  open_error_ = std::move(error);
  open_failure_ = failure;
}

void FakePort::RefuseSettings(std::string error) {
  fail_open_ = false;
  refuse_settings_ = true;
  open_error_ = std::move(error);
  open_failure_ = link::PortFailure::kSettings;
}

Bytes FakePort::Written() const {
  Bytes all;
  for (const HostWrite& w : writes_) all.insert(all.end(), w.bytes.begin(), w.bytes.end());
  return all;
}

int FakePort::Open(const std::string& device, int baudRate) {
  Close();
  ++open_calls;
  opened_device = device;
  opened_baud = baudRate;
  last_error_.clear();
  last_failure_ = link::PortFailure::kNone;
  if (fail_open_) {
    last_error_ = open_error_;
    last_failure_ = open_failure_;
    // The port stays closed, and Open returns 0.
    return 0;
  }
  open_ = true;
  PurgeQueues(link::Purge::kAll);
  --purge_calls;  // the purge of Open is not one the host asked for
  // Replies placed before the first Expect are queued on every Open that happens while no
  // expectation has yet been met.
  if (step_ == 0) RunReplies();
  if (refuse_settings_) {
    last_error_ = open_error_;
    last_failure_ = open_failure_;
    // Unlike a failed open, the port is left open here, but Open still reports a settings failure.
    return 0;
  }
  return 1;
}

void FakePort::Close() {
  if (!open_) return;
  open_ = false;
  ++close_calls;
}

void FakePort::PurgeQueues(link::Purge) {
  ++purge_calls;
  while (!input_.empty() && input_.front().at_ms <= now_) input_.pop_front();
}

int FakePort::QueuedCount() {
  // A closed port, or one that has vanished, reports -1.
  if (!open_ || gone_) return -1;
  int n = 0;
  for (const Pending& p : input_) {
    // input_ is in time order, so the first byte not yet due ends the count.
    if (p.at_ms > now_) break;
    ++n;
  }
  return n;
}

bool FakePort::Read(std::uint8_t* buffer, std::size_t n) {
  const int queued = QueuedCount();
  // Reads all n bytes or none: when fewer have arrived, nothing is taken.
  if (queued < 0 || static_cast<std::size_t>(queued) < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    buffer[i] = input_.front().byte;
    input_.pop_front();
  }
  return true;
}

bool FakePort::Write(std::span<const std::uint8_t> bytes) {
  if (!open_ || gone_) return false;
  // The write is recorded, then checked against the script, then shown to the device reaction, and
  // finally to the test's hook.
  writes_.push_back({now_, Bytes(bytes.begin(), bytes.end())});
  FeedScript(bytes);
  if (reaction_) reaction_(bytes);
  if (after_write) after_write(bytes);
  // The write that reaches vanish_after_ still succeeds; only the later ones fail.
  if (writes_.size() == vanish_after_) gone_ = true;
  return true;
}

void FakePort::ClockMovedOn() {
  if (clock_moved_) clock_moved_();
}

void FakePort::Sleep(int milliseconds) {
  if (milliseconds < 0) milliseconds = 0;
  // Sleep advances by the full amount, whatever input arrives in the meantime.
  now_ += milliseconds;
  slept_ += milliseconds;
  sleeps_.push_back(milliseconds);
  ClockMovedOn();
}

void FakePort::WaitForInput(int milliseconds) {
  if (milliseconds < 0) milliseconds = 0;
  std::int64_t until = now_ + milliseconds;
  // The device may act on its own before then (a time-out of its own).
  if (next_deadline_) {
    // A deadline at or before now is ignored, so it cannot hold the clock still.
    if (const std::optional<std::int64_t> deadline = next_deadline_(); deadline && *deadline > now_) {
      until = std::min(until, *deadline);
    }
  }
  // Bytes that have already arrived do not shorten the wait; only the first byte still due later
  // does.
  for (const Pending& p : input_) {
    if (p.at_ms > now_) {
      until = std::min(until, p.at_ms);
      break;
    }
  }
  now_ = until;
  ClockMovedOn();
}

// -------------------------------------------------------------- FakeDevice

FakeDevice::FakeDevice(FakePort& port) : port_(port) {
  // The device acts only through the port's hooks: on writes, when the clock moves, and for the
  // next deadline.
  port_.SetReaction([this](ByteView bytes) { OnHost(bytes); });
  port_.SetClockWatcher([this] { OnClock(); },
                        [this]() -> std::optional<std::int64_t> {
                          if (!device_) return std::nullopt;
                          const std::optional<sim::SimTime> next = device_->NextDeadline();
                          if (!next) return std::nullopt;
                          // Rounds up: a count of 1500 gives 2.
                          return (next->count() + 999) / 1000;  // the first millisecond at or after it
                        });
}

void FakeDevice::OnHost(ByteView bytes) {
  // A device is powered from the fields as they are when the port opens.
  if (session_open_calls_ != port_.open_calls || !device_) {
    session_open_calls_ = port_.open_calls;
    sim::DeviceSetup setup;
    setup.type_code = type_code;
    setup.config_image = config;
    setup.trend_record = trend;
    setup.has_trend = true;
    setup.block_size = block_size;
    setup.status_length = status_length;
    setup.max_download = std::numeric_limits<std::size_t>::max();
    setup.faults.silent = silent;
    setup.faults.nak_blocks = nak_next_blocks;
    setup.faults.error_frame = error_frame;
    setup.faults.device_error = error_after_download;
    setup.change_after_download = change_after_download;
    // Only the uploads end with the error frame; the other faults hit every exchange.
    if (error_frame) setup.faults.commands.assign(1, 'G');
    device_ = std::make_unique<sim::SimulatedDevice>(std::move(setup));
  }
  // The host bytes reach the device stamped with the port's current time.
  device_->Receive(bytes, At(port_.Now()));
  Collect();
}

void FakeDevice::OnClock() {
  if (!device_) return;
  device_->Advance(At(port_.Now()));
  Collect();
}

void FakeDevice::Collect() {
  const Bytes out = device_->TakeOutput();
  // Output is delivered after delay_ms, behind any bytes already queued.
  if (!out.empty()) port_.Deliver(out, delay_ms);
  for (std::string& r : device_->TakeRequests()) requests.push_back(std::move(r));
  if (std::optional<Bytes> received = device_->TakeReceived()) downloaded = std::move(*received);
  // config takes the device's image only when keeps_download is set, so that the next session
  // powers up with the downloaded image.
  if (std::optional<Bytes> kept = device_->TakeDownload(); kept && keeps_download) config = device_->ConfigImage();
}

}  // namespace krt::test
