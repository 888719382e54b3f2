#pragma once
// The one configuration the program works on, and the gatekeeper for every
// image that arrives from a file or a device.

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "base/model_table.hpp"
#include "image/config_data.hpp"

namespace krt {

enum DataState { NoData = 0, FromFile = 1, FromDevice = 2 };

// Database results.
inline constexpr int kDbOk = 0;
inline constexpr int kDbNotAccepted = -1;  // model code or format version not accepted
inline constexpr int kDbBadImage = -2;     // empty, too short, wrong magic or wrong size

// Model code -> model index (0..11, never 8 or 10); -1 for an unknown code.
int ModelIndexFromCode(int modelCode);
bool IsVersionSupported(int modelIndex, int major, int minor);

// Why an image is refused, in words: an English pattern with %1, %2, ... in
// place of `arguments` (the window translates the pattern before filling it).
struct ImageRefusal {
  const char* pattern = nullptr;  // nullptr: nothing found to refuse
  std::vector<std::string> arguments;
};
// The pattern with each %N replaced by the Nth argument.
std::string FillRefusal(std::string_view pattern, const std::vector<std::string>& arguments);
std::string DescribeRefusal(const ImageRefusal& refusal);
// Every pattern an ImageRefusal can hold.
std::vector<const char*> RefusalPatterns();

struct ValidatedImage {
  int model_index = 0;
  int format_major = 0;
  int format_minor = 0;
  int lcd_major = 0;
  int lcd_minor = 0;
};

class ConfigDB {
 public:
  ConfigDB();
  virtual ~ConfigDB();
  ConfigDB(const ConfigDB&) = delete;
  ConfigDB& operator=(const ConfigDB&) = delete;

  virtual int LoadFromFile(const Bytes& image, const std::string& path);
  virtual int LoadFromDevice(const Bytes& image);
  virtual int MergeIntoDeviceImage(Bytes& deviceImage, const Bytes& ownImage) const;
  virtual int WriteListing(std::string& out) const;
  virtual int CopyImage(Bytes& out) const;
  virtual int GetState() const;
  virtual std::string GetFileName() const;
  virtual int GetModelIndex() const;
  virtual void GetLcdVersion(int& major, int& minor) const;
  // 1024 or 2048 by the image's format version, never more than the image holds.
  virtual int GetStoredSize(const Bytes& image) const;

  // The image as it arrived from the file or the device, with the bytes the
  // loader does not keep; empty before the first load.
  const Bytes& ImageAsRead() const { return as_read_; }

  int ValidateImage(const Bytes& image, bool fullSize, ValidatedImage* out) const;
  // What ValidateImage(image, false, ...) refuses the image for, checked in
  // the same order, for the line that names a refused file and the reason.
  ImageRefusal WhyRefused(const Bytes& image) const;
  data::ConfigData& DataForModel(int modelIndex) const;

 private:
  int Load(const Bytes& image);

  int model_index_ = 0;
  std::string file_name_;
  data::ConfigData* current_ = nullptr;
  // One object per row of the model table, in its order.
  std::array<std::unique_ptr<data::ConfigData>, models::kModels.size()> models_;
  int state_ = NoData;
  int lcd_major_ = 0;
  int lcd_minor_ = 0;
  Bytes as_read_;
};

}  // namespace krt
