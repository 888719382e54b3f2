#pragma once
// A port for unit tests that never touches hardware and never sleeps.
//
// FakePort plays the device side of the line and owns a virtual clock:
//   - Deliver(bytes, delayMs) makes bytes readable delayMs after "now";
//   - Sleep and WaitForInput advance the clock instead of sleeping, so a
//     test can assert how long the host waited (Now(), SleptMs());
//   - every host write is recorded with its time (Writes(), Written());
//   - the device can be scripted step by step (Expect / Reply), or react to
//     each host write through a callback (SetReaction), or both;
//   - Open can fail (FailOpen, RefuseSettings) and the device can vanish
//     (SetGone: QueuedCount -1, Read and Write fail).
//
// FakeDevice sits on a FakePort and runs the simulator's device logic in the
// port's virtual time: status query, 'G' "CONFIG" / 'G' "TREND" uploads of
// given bytes and 'P' "CONFIG" downloads, with a few faults to choose from.
// Tests of code that uses RTCom build one and inspect what it saw.
//
//   krt::test::FakePort port;
//   krt::test::FakeDevice device(port);
//   device.type_code = 20;
//   device.config = image;
//   krt::link::RTCom com(port, {});
//   com.device_path = "/dev/fake";
//   EXPECT_EQ(com.ReadConfig(out), krt::link::kComOk);

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "link/port.hpp"
#include "sim/device.hpp"

namespace krt::test {

// Bytes of a text ("CONFIG"), for readable tests.
Bytes B(std::string_view text);
Bytes Cat(std::initializer_list<Bytes> parts);
// A whole block (frame), built with the link's own frame code.
Bytes Block(std::uint8_t sequence, std::uint8_t command, ByteView data, std::uint8_t endByte);
std::string Hex(ByteView bytes);

class FakePort : public link::Port {
 public:
  struct HostWrite {
    std::int64_t at_ms;
    Bytes bytes;
  };
  // Sees each host write (after the script has seen it).
  using Reaction = std::function<void(ByteView hostBytes)>;
  // A device with time-outs of its own: `moved` is called whenever the clock
  // moved on, `next` tells when the device next wants to act.
  using ClockMoved = std::function<void()>;
  using NextDeadline = std::function<std::optional<std::int64_t>()>;

  FakePort() = default;
  FakePort(const FakePort&) = delete;
  FakePort& operator=(const FakePort&) = delete;

  // --- the device's side ---
  void Deliver(ByteView bytes, int delayMs = 0);
  void SetReaction(Reaction reaction) { reaction_ = std::move(reaction); }
  void SetClockWatcher(ClockMoved moved, NextDeadline next) {
    clock_moved_ = std::move(moved);
    next_deadline_ = std::move(next);
  }
  // Sees each host write after the device has (a test's own trigger).
  Reaction after_write;

  // Script: steps run in order. Expect(b) waits until the host has written
  // exactly b (a mismatch is recorded in ScriptErrors() and stops the
  // script); the Reply steps that follow an Expect are delivered as soon as
  // it matched. An Expect with no Reply after it is a silent device. Reply
  // steps before the first Expect are delivered on Open.
  FakePort& Expect(Bytes host);
  FakePort& Reply(Bytes device, int delayMs = 0);
  // True when every step ran; ScriptErrors() lists mismatches and host
  // bytes written after the script ended.
  bool ScriptDone() const { return step_ == steps_.size(); }
  const std::string& ScriptErrors() const { return errors_; }

  // Open fails with `error`: no port is held.
  void FailOpen(std::string error, link::PortFailure failure = link::PortFailure::kNotFound);
  // Open holds the port but refuses its settings.
  void RefuseSettings(std::string error);
  // The device vanishes (or comes back).
  void SetGone(bool gone) { gone_ = gone; }
  // The device vanishes right after the host's n-th write (counted from 1).
  void VanishAfterWrites(std::size_t n) { vanish_after_ = n; }

  // --- what the host did ---
  std::int64_t Now() const { return now_; }
  std::int64_t SleptMs() const { return slept_; }
  const std::vector<int>& Sleeps() const { return sleeps_; }
  const std::vector<HostWrite>& Writes() const { return writes_; }
  Bytes Written() const;  // all host bytes in order
  int open_calls = 0;
  int close_calls = 0;  // Close() calls that closed a held port
  int purge_calls = 0;
  std::string opened_device;
  int opened_baud = 0;

  // --- link::Port ---
  int Open(const std::string& device, int baudRate) override;
  bool IsOpen() const override { return open_; }
  void Close() override;
  void PurgeQueues(link::Purge which) override;
  int QueuedCount() override;
  bool Read(std::uint8_t* buffer, std::size_t n) override;
  bool Write(std::span<const std::uint8_t> bytes) override;
  void Flush() override {}
  void Sleep(int milliseconds) override;
  void WaitForInput(int milliseconds) override;
  std::int64_t NowMs() override { return now_; }
  std::string LastError() const override { return last_error_; }
  link::PortFailure LastFailure() const override { return last_failure_; }

 private:
  struct Pending {
    std::int64_t at_ms;
    std::uint8_t byte;
  };
  struct Step {
    bool expect;
    Bytes bytes;
    int delay_ms;
  };
  void RunReplies();
  void FeedScript(ByteView host);
  void ClockMovedOn();

  std::int64_t now_ = 0;
  std::int64_t slept_ = 0;
  std::vector<int> sleeps_;
  std::deque<Pending> input_;
  std::vector<HostWrite> writes_;
  Reaction reaction_;
  ClockMoved clock_moved_;
  NextDeadline next_deadline_;
  std::vector<Step> steps_;
  std::size_t step_ = 0;
  Bytes script_input_;
  std::string errors_;
  bool open_ = false;
  bool gone_ = false;
  std::size_t vanish_after_ = 0;
  bool fail_open_ = false;
  bool refuse_settings_ = false;
  std::string open_error_;
  link::PortFailure open_failure_ = link::PortFailure::kNone;
  std::string last_error_;
  link::PortFailure last_failure_ = link::PortFailure::kNone;
};

// A device on a FakePort: the simulator's device logic, built from the
// public fields at each Open of the port. Set the fields before the
// exchange; read the results after it. It takes the port's reaction
// (SetReaction) and clock watcher for itself; a script (Expect/Reply) on the
// same port still works alongside. Unknown requests are refused with NAK.
class FakeDevice {
 public:
  explicit FakeDevice(FakePort& port);
  FakeDevice(const FakeDevice&) = delete;
  FakeDevice& operator=(const FakeDevice&) = delete;

  // --- how it behaves ---
  int type_code = 20;            // status byte 0 (20: KRT610, has short trend)
  int error_after_download = 0;  // status byte 2 once a download is complete
  std::size_t status_length = 16;
  Bytes config;                   // the reply to 'G' "CONFIG"
  Bytes trend;                    // the reply to 'G' "TREND"
  std::size_t block_size = 1024;  // reply data per block
  int delay_ms = 0;               // before each thing it sends
  bool silent = false;            // answers nothing at all
  bool error_frame = false;       // ends every 'G' reply with an error frame
  int nak_next_blocks = 0;        // NAKs this many good host blocks first
  // Serves an accepted download from then on, as a real device does (by
  // default every session starts again from `config`).
  bool keeps_download = false;
  // After an accepted download, one is added to this byte of the image kept.
  std::optional<std::size_t> change_after_download;

  // --- what it saw ---
  std::vector<std::string> requests;  // "S", "G CONFIG", "G TREND", "P CONFIG", ...
  Bytes downloaded;                   // data of the last complete 'P' message

 private:
  void OnHost(ByteView bytes);
  void OnClock();
  void Collect();
  static sim::SimTime At(std::int64_t ms) { return sim::SimTime(ms * 1000); }

  FakePort& port_;
  int session_open_calls_ = -1;
  std::unique_ptr<sim::SimulatedDevice> device_;
};

}  // namespace krt::test
