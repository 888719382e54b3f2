#include "link/rt_com.hpp"

namespace krt::link {

namespace {

constexpr int kStatusCapacity = 16;
constexpr int kConfigCapacity = 8192;
constexpr int kTrendCapacity = 102400;
constexpr std::size_t kStatusTypeCode = 0;
constexpr std::size_t kStatusErrorCode = 2;

constexpr std::uint8_t kConfigArea[] = {'C', 'O', 'N', 'F', 'I', 'G'};
constexpr std::uint8_t kTrendArea[] = {'T', 'R', 'E', 'N', 'D'};

// Holds the port for one operation and lets it go whatever the outcome.
class PortSession {
 public:
  explicit PortSession(CTransfer& transfer) : transfer_(transfer) {}
  ~PortSession() { transfer_.Close(); }
  PortSession(const PortSession&) = delete;
  PortSession& operator=(const PortSession&) = delete;

 private:
  CTransfer& transfer_;
};

}  // namespace

const DeviceType* FindDeviceType(int typeCode) {
  return models::ByTypeCode(typeCode);
}

RTCom::RTCom(Port& port, PortResolver resolver) : port_(port), resolver_(std::move(resolver)), transfer_(port) {}

RTCom::~RTCom() = default;

std::string RTCom::DevicePath() const {
  if (!device_path.empty()) return device_path;
  return resolver_ ? resolver_(port_number) : std::string();
}

std::string RTCom::LastPortError() const {
  return last_port_error_;
}

std::string RTCom::PortLabel() const {
  if (!device_path.empty()) return device_path;
  const std::string path = DevicePath();
  return "COM" + std::to_string(port_number) + (path.empty() ? std::string() : " (" + path + ")");
}

int RTCom::Finish(int result) {
  if (result != kComFailed) {
    fault_ = ExchangeFault::kNone;
  } else if (fault_ == ExchangeFault::kNone) {
    fault_ = transfer_.LastFault();
  }
  // A line that went away is no silent device, even before its first byte.
  device_silent_ = result == kComFailed && transfer_.HeardNothing() && fault_ != ExchangeFault::kLineGone;
  if (result == kComFailed) transfer_.LetLineFallQuiet();
  return result;
}

bool RTCom::OpenPort() {
  device_silent_ = false;
  download_delivered_ = false;
  fault_ = ExchangeFault::kNone;
  last_port_error_.clear();
  last_port_failure_ = PortFailure::kNone;
  const std::string path = DevicePath();
  if (path.empty()) {
    last_port_error_ = "COM" + std::to_string(port_number) + " is not present";
    last_port_failure_ = PortFailure::kNotFound;
    return false;
  }
  if (transfer_.Open(path, baud_rate_) == 1) return true;
  last_port_error_ = port_.LastError();
  if (last_port_error_.empty()) last_port_error_ = path + ": the port could not be opened";
  last_port_failure_ = port_.LastFailure();
  return false;
}

int RTCom::QueryStatus(std::uint8_t (&status)[16], const CancelFlag* cancel) {
  int length = 0;
  if (transfer_.Transact('S', nullptr, 0, 's', status, kStatusCapacity, &length, cancel) != 1) return kComFailed;
  // Without bytes 0 and 2 there is neither a type code nor an error code.
  if (length <= static_cast<int>(kStatusErrorCode)) {
    fault_ = length == 0 ? ExchangeFault::kEmptyReply : ExchangeFault::kShortStatus;
    return kComFailed;
  }
  return kComOk;
}

int RTCom::Upload(ByteView area, int capacity, Bytes& out) {
  Bytes buffer(static_cast<std::size_t>(capacity));
  int length = 0;
  if (transfer_.Transact('G', area.data(), static_cast<int>(area.size()), 'g', buffer.data(), capacity, &length,
                         cancel_) != 1) {
    return kComFailed;
  }
  // An error frame or empty blocks deliver nothing: that is no image.
  if (length <= 0) {
    fault_ = ExchangeFault::kEmptyReply;
    return kComFailed;
  }
  out.assign(buffer.begin(), buffer.begin() + length);
  return kComOk;
}

int RTCom::ReadConfig(Bytes& image) {
  PortSession session(transfer_);
  if (!OpenPort()) return kComPortFailed;
  return Finish(Upload(kConfigArea, kConfigCapacity, image));
}

int RTCom::WriteConfig(const Bytes& image, int size, int* errorCode) {
  // Nothing to send, or more than there is: refuse before touching the port.
  if (size <= 0 || static_cast<std::size_t>(size) > image.size()) return kComFailed;
  PortSession session(transfer_);
  if (!OpenPort()) return kComPortFailed;

  std::uint8_t status[kStatusCapacity] = {};
  if (QueryStatus(status, cancel_) != kComOk) return Finish(kComFailed);
  const DeviceType* type = FindDeviceType(status[kStatusTypeCode]);
  if (type == nullptr || !type->download_accepted) {
    fault_ = ExchangeFault::kNoDownload;
    return kComFailed;
  }

  if (transfer_.Send('P', kConfigArea, static_cast<int>(sizeof kConfigArea), 'p', image.data(), size, cancel_) != 1) {
    download_delivered_ = transfer_.LastBlockWritten();
    return Finish(kComFailed);
  }
  download_delivered_ = true;

  // The device may hold the new image already: its verdict is waited for
  // through a first cancel.
  if (QueryStatus(status, insist_) != kComOk) return Finish(kComFailed);
  const int deviceError = status[kStatusErrorCode];
  if (deviceError == 0) return kComOk;
  if (errorCode != nullptr) *errorCode = deviceError;
  return kComDeviceError;
}

int RTCom::ReadTrend(Bytes& trend, int* modelIndex) {
  PortSession session(transfer_);
  if (!OpenPort()) return kComPortFailed;

  std::uint8_t status[kStatusCapacity] = {};
  if (QueryStatus(status, cancel_) != kComOk) return Finish(kComFailed);
  const DeviceType* type = FindDeviceType(status[kStatusTypeCode]);
  if (type == nullptr || !type->short_trend) return kComNoTrend;
  // Set before the upload: the caller learns the model even when it fails.
  if (modelIndex != nullptr) *modelIndex = type->model_index;

  return Finish(Upload(kTrendArea, kTrendCapacity, trend));
}

}  // namespace krt::link
