#pragma once
// The main window: eight commands, the data source and model of the loaded
// configuration, and the objects every command works with.

#include <QDialog>
#include <QPointer>
#include <atomic>
#include <cstddef>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/device_task.hpp"
#include "app/ui_services.hpp"
#include "app/window_texts.hpp"
#include "base/settings.hpp"
#include "link/port.hpp"
#include "link/port_discovery.hpp"
#include "link/rt_com.hpp"
#include "store/config_db.hpp"
#include "store/config_io.hpp"
#include "trend/trend_reader.hpp"
#include "trend/trend_writer.hpp"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace krt::app {

class CompareWindow;
class TrendViewer;
struct CompareSources;
struct Comparison;
class ViewWindow;

// A port that exists for this run only (the demo simulator's pseudo-terminal).
struct TemporaryPort {
  int port_number = 0;
  std::string device_path;
  std::string label;  // the name shown after "COMn:" in the port dialog
};

using ComFactory = std::function<std::unique_ptr<link::RTCom>(link::Port&, link::PortResolver)>;

struct WindowOptions {
  // Builds the device command object; a plain RTCom when empty.
  ComFactory make_com;
  // Where port discovery looks.
  link::DiscoveryEnv discovery;
  std::optional<TemporaryPort> temporary_port;
  // Where downloads keep their backups; empty: $XDG_DATA_HOME/krtcfg/backups.
  std::string backup_folder;
  // The time a backup is named after; empty: the clock.
  std::function<std::time_t()> now;
};

class CRTCFGDlg : public QDialog {
  Q_OBJECT

 public:
  // Control ids, also the controls' object names.
  enum ControlId {
    kIdUpload = 1001,
    kIdReadCfg = 1002,
    kIdDownload = 1003,
    kIdWriteCfg = 1004,
    kIdExportCsv = 1005,
    kIdUploadTrend = 1006,
    kIdPortSetting = 1007,
    kIdFinish = 1008,
    kIdConfigGroup = 1009,
    kIdModelLabel = 1010,
    kIdTrendGroup = 1011,
    kIdSource = 1012,
    kIdLcdLabel = 1013,
    kIdViewGroup = 1014,
    kIdViewSettings = 1015,
    kIdCompare = 1016,
    kIdViewTrend = 1017,
  };

  // `ui` and `settings` must outlive the window; the window owns `port`.
  CRTCFGDlg(UiServices& ui, SettingsStore& settings, std::unique_ptr<link::Port> port, WindowOptions options = {},
            QWidget* parent = nullptr);
  ~CRTCFGDlg() override;

  // Command handlers (buttons 1001 to 1008).
  void OnUploadFromDevice();
  void OnReadCfgFile();
  void OnDownloadToDevice();
  void OnWriteCfgFile();
  void OnExportCsv();
  void OnUploadTrend();
  void OnPortSetting();
  void OnFinish();
  // The "View" group's commands.
  void OnViewSettings();
  void OnCompare();
  void OnViewTrend();
  // The open "View settings" and "Compare…" windows, if any.
  ViewWindow* SettingsView() const;
  CompareWindow* ComparisonView() const;
  // The open short-trend viewer, if any.
  TrendViewer* TrendWindow() const;

  QWidget* Control(int id) const;
  // The line under the groups that names the port in use.
  QLabel* PortLine() const { return port_line_; }
  QPushButton* Button(int id) const;
  ConfigDB& Database() { return *db_; }
  link::RTCom& Com() { return *com_; }
  // The cancel flag of the running device operation (0 when none was asked to stop).
  const link::CancelFlag& CancelFlag() const { return cancel_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  void FitFontToScreen();
  void RefreshView();
  void ShowModelInfo();
  void ClearModelInfo();
  void SetDataButtons(bool enabled);
  void SetWindowTitle();
  // Under a refused upload or download: what the device's own image holds instead of a configuration.
  std::string DeviceRefusalText(const ImageRefusal& refusal) const;
  // portFailed: the port could not be opened; commFailed: the exchange failed.
  // `more`: a line of the command's own under the explanation (a backup's name).
  void ShowFailure(TextId firstLine, const std::string& reason, bool portFailed, bool commFailed = false,
                   const std::string& more = {});
  // The same under a first line of the command's own, already translated.
  void ShowFailure(const std::string& firstLine, const std::string& reason, bool portFailed, bool commFailed,
                   const std::string& more);
  // A file failure: the two lines, and the path with the system's reason beneath.
  void ShowFileFailure(TextId firstLine, const std::string& reason, const FileProblem& problem);
  // A configuration file that could not be read, or that is none: the file and what was found in it beneath.
  void ShowReadFailure(int result, const ConfigReader& reader);
  // The line under "Writing completed" when a UTF-8 CSV could not carry every device byte.
  static std::string TextReplacedNote(bool replaced);
  // After a device operation: true (and the user told so) when the user cancelled it.
  bool ShowIfCancelled(TextId firstLine, int result);
  void RefreshPortLine();
  // The open and save dialogs start in the folder last used, kept in the settings.
  void StartInLastFolder();
  void RememberFolder(const std::string& path);
  // The save dialog of a CSV file, offering Shift-JIS and UTF-8; the type
  // chosen is kept in the settings for the next one.
  std::optional<std::string> ChooseCsvPath(const std::string& name, bool* replace, CsvEncoding* encoding);
  std::string ResolvePort(int portNumber);
  // The port dialog's 20 entries, the temporary port among them.
  std::vector<std::string> PortLabels();
  int RunOnDevice(QPushButton* command, const std::function<int()>& operation);
  // The view and compare windows follow the loaded configuration.
  void UpdateViewWindows();
  void ShowComparison(Comparison comparison, const CompareSources& sources);
  // The question before a download: source, models, port and what changes.
  MessageText DownloadQuestion(const ImageComparison& change, int sourceModel) const;
  // Opens a short-trend CSV in the viewer, or says why it cannot.
  void ShowTrendFile(const std::string& path);
  // The short-trend CSV last saved, proposed by "View trend…".
  void RememberTrendFile(const std::string& path);
  std::optional<std::string> LastTrendFile() const;

  UiServices& ui_;
  SettingsStore& settings_;
  link::DiscoveryEnv discovery_;
  std::optional<TemporaryPort> temporary_port_;
  std::string backup_folder_;
  std::function<std::time_t()> now_;
  link::CancelFlag cancel_{0};
  // A second Cancel: stops the wait for the verdict of a device that has the whole configuration.
  link::CancelFlag cancel_again_{0};
  DeviceActivity activity_;

  // Owned for the window's whole life, in this order.
  std::unique_ptr<link::Port> port_;
  std::unique_ptr<ConfigDB> db_;
  std::unique_ptr<link::RTCom> com_;
  std::unique_ptr<ConfigReader> reader_;
  std::unique_ptr<ConfigWriter> writer_;
  std::unique_ptr<trend::TrendReader> trend_reader_;
  std::unique_ptr<trend::TrendWriter> trend_writer_;

  QGroupBox* config_group_ = nullptr;
  QGroupBox* trend_group_ = nullptr;
  QLineEdit* source_ = nullptr;
  QLabel* model_label_ = nullptr;
  QLabel* lcd_label_ = nullptr;
  QPushButton* upload_ = nullptr;
  QPushButton* read_cfg_ = nullptr;
  QPushButton* download_ = nullptr;
  QPushButton* write_cfg_ = nullptr;
  QPushButton* export_csv_ = nullptr;
  QPushButton* upload_trend_ = nullptr;
  QPushButton* port_setting_ = nullptr;
  QPushButton* finish_ = nullptr;
  QLabel* port_line_ = nullptr;
  QGroupBox* view_group_ = nullptr;
  QPushButton* view_settings_ = nullptr;
  QPushButton* compare_ = nullptr;
  QPushButton* view_trend_ = nullptr;
  QPointer<ViewWindow> view_window_;
  QPointer<CompareWindow> compare_window_;
  QPointer<TrendViewer> trend_viewer_;
};

}  // namespace krt::app
