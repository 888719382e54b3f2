#pragma once
// The device's commands: status, get "CONFIG"/"TREND", put "CONFIG".
// Every operation opens the port, runs its exchanges and closes it again,
// whatever the outcome; constructing one opens nothing.

#include <functional>
#include <string>

#include "base/bytes.hpp"
#include "base/model_table.hpp"
#include "link/transfer.hpp"

namespace krt::link {

// RTCom results.
inline constexpr int kComOk = 0;
inline constexpr int kComPortFailed = -1;   // port not opened or settings refused
inline constexpr int kComFailed = -2;       // exchange failed, or type code refused for a download
inline constexpr int kComDeviceError = -4;  // status byte 2 non-zero after a download
inline constexpr int kComNoTrend = -5;      // device type without short trend

// A device type is a model row: its type code, model index, whether it takes a download and has a short trend.
using DeviceType = models::Model;
// The known device type codes; nullptr for any other.
const DeviceType* FindDeviceType(int typeCode);

// Turns a port number into a device path; empty when the number maps to nothing.
using PortResolver = std::function<std::string(int portNumber)>;

class RTCom {
 public:
  RTCom(Port& port, PortResolver resolver);
  virtual ~RTCom();
  RTCom(const RTCom&) = delete;
  RTCom& operator=(const RTCom&) = delete;

  virtual int ReadConfig(Bytes& image);
  virtual int WriteConfig(const Bytes& image, int size, int* errorCode);
  virtual int ReadTrend(Bytes& trend, int* modelIndex);

  // The port number COMn in use (written by the window and the port dialog).
  int port_number = 1;
  // When not empty, used instead of the port number (command line, tests).
  std::string device_path;

  // The device path the next operation opens.
  std::string DevicePath() const;
  void SetCancelFlag(const CancelFlag* cancel) { cancel_ = cancel; }
  // The second cancel: once a download's last block is on the line, only it
  // stops the wait for the device's verdict.
  void SetInsistFlag(const CancelFlag* insist) {
    insist_ = insist;
    transfer_.SetInsistFlag(insist);
  }
  void SetProgress(ProgressFn progress) { transfer_.SetProgress(std::move(progress)); }
  // Seconds the device has kept silent, once a second (0: it talks again).
  void SetWaiting(WaitingFn waiting) { transfer_.SetWaiting(std::move(waiting)); }
  // The last block of a download has gone onto the line: a cancel comes too late from here.
  void SetLastBlockNotice(NoticeFn notice) { transfer_.SetLastBlockNotice(std::move(notice)); }
  // Why the port could not be opened, when the last result was kComPortFailed.
  std::string LastPortError() const;
  // The kind of that failure (kPermission: the user may not use the port).
  PortFailure LastPortFailure() const { return last_port_failure_; }
  // The last operation failed with kComFailed and not one byte came from
  // the device: nothing answers on the port.
  bool DeviceSilent() const { return device_silent_; }
  // Why the last operation failed with kComFailed; kNone otherwise.
  ExchangeFault LastFault() const { return fault_; }
  // The last WriteConfig put the whole image onto the line and the device did
  // not ask for its last block again; when it then failed, the device's
  // verdict is unknown.
  bool DownloadDelivered() const { return download_delivered_; }
  // "COM3 (/dev/ttyUSB0)", or the device path when one was given.
  std::string PortLabel() const;

 private:
  bool OpenPort();
  // Ends an operation whose port is open: a failed exchange may leave the
  // device talking, so the line is let fall quiet before the port goes.
  int Finish(int result);
  int QueryStatus(std::uint8_t (&status)[16], const CancelFlag* cancel);
  int Upload(ByteView area, int capacity, Bytes& out);

  Port& port_;
  PortResolver resolver_;
  CTransfer transfer_;
  const CancelFlag* cancel_ = nullptr;
  const CancelFlag* insist_ = nullptr;
  int baud_rate_ = 57600;
  std::string last_port_error_;
  PortFailure last_port_failure_ = PortFailure::kNone;
  bool device_silent_ = false;
  bool download_delivered_ = false;
  ExchangeFault fault_ = ExchangeFault::kNone;
};

}  // namespace krt::link
