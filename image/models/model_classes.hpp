#pragma once
// The ten model classes: each names its model code and writes its listing
// from the sections its model has (one source file per model).

#include <cstdint>
#include <string>

#include "image/config_data.hpp"

namespace data {

class ConfigDataRt410 : public ConfigData {
 public:
  ConfigDataRt410() : ConfigData(100) {}
  int WriteListing(std::string& out) const override;

 protected:
  explicit ConfigDataRt410(std::uint16_t modelCode) : ConfigData(modelCode) {}
};

class ConfigDataRt411 : public ConfigDataRt410 {
 public:
  ConfigDataRt411() : ConfigDataRt410(110) {}
  int WriteListing(std::string& out) const override;
};

class ConfigDataRt610 : public ConfigData {
 public:
  ConfigDataRt610() : ConfigData(200) {}
  int WriteListing(std::string& out) const override;

 protected:
  explicit ConfigDataRt610(std::uint16_t modelCode) : ConfigData(modelCode) {}
};

class ConfigDataRt611 : public ConfigDataRt610 {
 public:
  ConfigDataRt611() : ConfigDataRt610(210) {}
  int WriteListing(std::string& out) const override;
};

class ConfigDataRt610J : public ConfigData {
 public:
  ConfigDataRt610J() : ConfigData(1200) {}
  int WriteListing(std::string& out) const override;
};

class ConfigDataRt610N : public ConfigData {
 public:
  ConfigDataRt610N() : ConfigData(2200) {}
  int WriteListing(std::string& out) const override;
};

class ConfigDataRt610L : public ConfigData {
 public:
  ConfigDataRt610L() : ConfigData(3200) {}
  int WriteListing(std::string& out) const override;
};

class ConfigDataRt610M : public ConfigData {
 public:
  ConfigDataRt610M() : ConfigData(4200) {}
  int WriteListing(std::string& out) const override;
};

class ConfigDataRt610X : public ConfigData {
 public:
  ConfigDataRt610X() : ConfigData(6200) {}
  int WriteListing(std::string& out) const override;

 protected:
  explicit ConfigDataRt610X(std::uint16_t modelCode) : ConfigData(modelCode) {}
};

class ConfigDataRt611X : public ConfigDataRt610X {
 public:
  ConfigDataRt611X() : ConfigDataRt610X(6210) {}
  int WriteListing(std::string& out) const override;
};

}  // namespace data
