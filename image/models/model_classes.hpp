/*
 * Declares one ConfigData subclass per model. Each public constructor looks up its model code by
 * name in krt::models and hands it to ConfigData, and each class overrides WriteListing and
 * WriteRows. Three pairs share code by inheritance: KRT411 derives from KRT410, KRT611 from KRT610
 * and RT611X from RT610X. MakeConfigData maps a model index to a new object of one of these
 * classes.
 */
#pragma once
// The ten model classes: each names its model code and writes its listing
// from the sections its model has (one source file per model).

#include <cstdint>
#include <memory>
#include <string>

#include "base/model_table.hpp"
#include "image/config_data.hpp"

namespace data {

// Passes the KRT410 code to ConfigData.
class ConfigDataRt410 : public ConfigData {
 public:
  ConfigDataRt410() : ConfigData(krt::models::Named("KRT410").model_code) {}
  int WriteListing(std::string& out) const override;
  // WriteRows feeds rows to any RowSink; in the model files shown, WriteListing wraps the output
  // string in a CsvSink and calls it.
  int WriteRows(krt::listing::RowSink& out) const override;

 protected:
  // The protected constructor lets ConfigDataRt411 inherit this class while passing its own KRT411
  // code instead of the KRT410 one.
  explicit ConfigDataRt410(std::uint16_t modelCode) : ConfigData(modelCode) {}
};

// ConfigDataRt411 reaches ConfigData through ConfigDataRt410's protected constructor, so the
// KRT411 code is what the base stores.
class ConfigDataRt411 : public ConfigDataRt410 {
 public:
  ConfigDataRt411() : ConfigDataRt410(krt::models::Named("KRT411").model_code) {}
  int WriteListing(std::string& out) const override;
  int WriteRows(krt::listing::RowSink& out) const override;
};

class ConfigDataRt610 : public ConfigData {
 public:
  ConfigDataRt610() : ConfigData(krt::models::Named("KRT610").model_code) {}
  int WriteListing(std::string& out) const override;
  int WriteRows(krt::listing::RowSink& out) const override;

 protected:
  // The protected constructor lets ConfigDataRt611 inherit this class and substitute the KRT611
  // code.
  explicit ConfigDataRt610(std::uint16_t modelCode) : ConfigData(modelCode) {}
};

// ConfigDataRt611 reaches ConfigData through ConfigDataRt610's code-taking constructor, with the
// KRT611 code.
class ConfigDataRt611 : public ConfigDataRt610 {
 public:
  ConfigDataRt611() : ConfigDataRt610(krt::models::Named("KRT611").model_code) {}
  int WriteListing(std::string& out) const override;
  int WriteRows(krt::listing::RowSink& out) const override;
};

class ConfigDataRt610J : public ConfigData {
 public:
  ConfigDataRt610J() : ConfigData(krt::models::Named("RT610J").model_code) {}
  int WriteListing(std::string& out) const override;
  int WriteRows(krt::listing::RowSink& out) const override;
};

class ConfigDataRt610N : public ConfigData {
 public:
  ConfigDataRt610N() : ConfigData(krt::models::Named("RT610N").model_code) {}
  int WriteListing(std::string& out) const override;
  int WriteRows(krt::listing::RowSink& out) const override;
};

class ConfigDataRt610L : public ConfigData {
 public:
  ConfigDataRt610L() : ConfigData(krt::models::Named("RT610L").model_code) {}
  int WriteListing(std::string& out) const override;
  int WriteRows(krt::listing::RowSink& out) const override;
};

class ConfigDataRt610M : public ConfigData {
 public:
  ConfigDataRt610M() : ConfigData(krt::models::Named("RT610M").model_code) {}
  int WriteListing(std::string& out) const override;
  int WriteRows(krt::listing::RowSink& out) const override;
};

class ConfigDataRt610X : public ConfigData {
 public:
  ConfigDataRt610X() : ConfigData(krt::models::Named("RT610X").model_code) {}
  int WriteListing(std::string& out) const override;
  int WriteRows(krt::listing::RowSink& out) const override;

 protected:
  // The protected constructor lets ConfigDataRt611X inherit this class and substitute the RT611X
  // code.
  explicit ConfigDataRt610X(std::uint16_t modelCode) : ConfigData(modelCode) {}
};

// ConfigDataRt611X passes the RT611X code through ConfigDataRt610X.
class ConfigDataRt611X : public ConfigDataRt610X {
 public:
  ConfigDataRt611X() : ConfigDataRt610X(krt::models::Named("RT611X").model_code) {}
  int WriteListing(std::string& out) const override;
  int WriteRows(krt::listing::RowSink& out) const override;
};

// A new object of the model's class; nullptr for an index without a model.
std::unique_ptr<ConfigData> MakeConfigData(int modelIndex);

}  // namespace data
