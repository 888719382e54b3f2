/*
 * The main window: a fixed-size dialog, laid out in dialog units, whose buttons move a
 * configuration between a device, CFG files and CSV exports, and upload the short trend to a CSV
 * file. The constructor builds the controls, then puts one ConfigDB behind a ConfigReader and a
 * ConfigWriter that share a single link::RTCom over the given port with the trend reader. That
 * com's cancel, insist, progress and waiting hooks feed the cancel_ flags and activity_ fields,
 * which RunOnDevice hands to RunDeviceOperation. After an upload or file read, RefreshView derives
 * the labels and the enabled buttons from the database's state. File commands start in the folder
 * remembered in the settings' Window section and store the folder chosen. Failures go through
 * ShowFailure, ShowFileFailure and ShowReadFailure, which put the cause and advice beneath the
 * first two lines.
 */
#include "app/rtcfg_dlg.hpp"

#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <algorithm>

#include "app/com_dlg.hpp"
#include "app/command_keys.hpp"
#include "app/device_task.hpp"
#include "app/dialog_units.hpp"
#include "app/language.hpp"
#include "app/local_names.hpp"
#include "app/port_numbers.hpp"
#include "link/port_advice.hpp"

// Resources of a static library are registered by hand, from the global namespace.
static void InitWindowResources() {
  Q_INIT_RESOURCE(krtcfg);
}

namespace krt::app {
namespace {

// The window's size in dialog units.
constexpr int kWindowWidth = 175;
// The same sizes decide FitFontToScreen's fit test and the fixed size BuildControls sets.
constexpr int kWindowHeight = 330;

}  // namespace

CRTCFGDlg::CRTCFGDlg(UiServices& ui, SettingsStore& settings, std::unique_ptr<link::Port> port, WindowOptions options,
                     QWidget* parent)
    : QDialog(parent),
      ui_(ui),
      settings_(settings),
      discovery_(std::move(options.discovery)),
      temporary_port_(std::move(options.temporary_port)),
      backup_folder_(std::move(options.backup_folder)),
      now_(std::move(options.now)),
      port_(std::move(port)) {
  InitWindowResources();
  BuildControls();

  // db_ and com_ must exist before the reader and writers, which are given references to them;
  // port_ is already set by the initializer list, so *port_ is valid here.
  db_ = std::make_unique<ConfigDB>();
  // The resolver lets com_ turn port numbers into device paths through ResolvePort, which answers
  // for the temporary port itself.
  link::PortResolver resolver = [this](int portNumber) { return ResolvePort(portNumber); };
  if (options.make_com) {
    com_ = options.make_com(*port_, std::move(resolver));
  } else {
    com_ = std::make_unique<link::RTCom>(*port_, std::move(resolver));
  }
  reader_ = std::make_unique<ConfigReader>(*db_, *com_);
  writer_ = std::make_unique<ConfigWriter>(*db_, *com_);
  trend_reader_ = std::make_unique<trend::TrendReader>(*com_);
  trend_writer_ = std::make_unique<trend::TrendWriter>();
  // A temporary port takes precedence over the stored number for this run; OnPortSetting never
  // writes it back.
  com_->port_number = temporary_port_ ? temporary_port_->port_number : ReadPersistedPort(settings_);
  com_->SetCancelFlag(&cancel_);
  com_->SetInsistFlag(&cancel_again_);
  // The hooks only store into activity_'s fields; RunOnDevice resets those before each operation.
  com_->SetProgress([this](std::size_t bytesDone) { activity_.bytes_done.store(bytesDone); });
  com_->SetWaiting([this](int seconds) { activity_.waiting_seconds.store(seconds); });
  com_->SetLastBlockNotice([this] { activity_.last_block_sent.store(true); });

  setWindowIcon(QIcon(QStringLiteral(":/krtcfg/krtcfg.png")));
  // These run last because they read db_ and com_->port_number, which are set above.
  SetWindowTitle();
  RefreshView();
  RefreshPortLine();
}

CRTCFGDlg::~CRTCFGDlg() = default;

void CRTCFGDlg::BuildControls() {
  // CustomizeWindowHint with only these hints gives a title bar, a system menu and a close button,
  // with no minimise or maximise buttons.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  // The file name's tool tip shows even while another program is active.
  setAttribute(Qt::WA_AlwaysShowToolTips);

  // The font is fitted before DialogUnits is built from it, because every geometry below is in
  // units of this font.
  FitFontToScreen();
  const DialogUnits du(font());
  // Group boxes first, so the controls they frame lie above them.
  config_group_ = new QGroupBox(tr("Configuration"), this);
  config_group_->setGeometry(du.Rect(12, 1, 150, 185));
  trend_group_ = new QGroupBox(tr("Short trend data"), this);
  trend_group_->setGeometry(du.Rect(12, 193, 150, 36));
  StyleGroupBox(config_group_, du);
  StyleGroupBox(trend_group_, du);
  // Below the commands' own rows, so none of them moves; the free half of its
  // second row is kept for a third command.
  view_group_ = new QGroupBox(tr("View"), this);
  view_group_->setGeometry(du.Rect(12, 262, 150, 60));
  StyleGroupBox(view_group_, du);

  source_ = new QLineEdit(this);
  source_->setGeometry(du.Rect(24, 12, 126, 12));
  source_->setReadOnly(true);
  source_->setAlignment(Qt::AlignCenter);
  source_->setFrame(true);
  source_->setFocusPolicy(Qt::ClickFocus);

  model_label_ = new QLabel(this);
  model_label_->setGeometry(du.Rect(24, 30, 126, 8));
  model_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  lcd_label_ = new QLabel(this);
  lcd_label_->setGeometry(du.Rect(24, 45, 126, 8));
  lcd_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  const auto button = [this, &du](const QString& text, int x, int y, int w, int h) {
    auto* b = new QPushButton(text, this);
    b->setGeometry(du.Rect(x, y, w, h));
    return b;
  };
  upload_ = button(tr("Upload from device"), 24, 60, 126, 18);
  read_cfg_ = button(tr("Read CFG file"), 24, 84, 126, 18);
  download_ = button(tr("Download to device"), 24, 108, 126, 18);
  write_cfg_ = button(tr("Write to CFG file"), 24, 132, 126, 18);
  export_csv_ = button(tr("Export to CSV"), 24, 156, 126, 18);
  upload_trend_ = button(tr("Upload and export to CSV"), 24, 204, 126, 18);
  port_setting_ = button(tr("Port setting"), 18, 234, 48, 16);
  finish_ = button(tr("Finish"), 108, 234, 48, 16);
  upload_->setDefault(true);
  view_settings_ = new QPushButton(tr("View settings"), this);
  view_settings_->setGeometry(du.Rect(24, 273, 126, 18));
  compare_ = new QPushButton(tr("Compare…"), this);
  compare_->setGeometry(du.Rect(24, 297, 61, 18));
  view_trend_ = new QPushButton(tr("View trend…"), this);
  view_trend_->setGeometry(du.Rect(89, 297, 61, 18));

  // Each control gets its numeric id as its object name, which is how Control and Button find it
  // with findChild.
  const std::pair<QWidget*, int> ids[] = {
      {upload_, kIdUpload},
      {read_cfg_, kIdReadCfg},
      {download_, kIdDownload},
      {write_cfg_, kIdWriteCfg},
      {export_csv_, kIdExportCsv},
      {upload_trend_, kIdUploadTrend},
      {port_setting_, kIdPortSetting},
      {finish_, kIdFinish},
      {config_group_, kIdConfigGroup},
      {model_label_, kIdModelLabel},
      {trend_group_, kIdTrendGroup},
      {source_, kIdSource},
      {lcd_label_, kIdLcdLabel},
      {view_group_, kIdViewGroup},
      {view_settings_, kIdViewSettings},
      {compare_, kIdCompare},
      {view_trend_, kIdViewTrend},
  };
  for (const auto& [widget, id] : ids) widget->setObjectName(QString::number(id));

  AddCommandKeys({{upload_, Qt::Key_U},
                  {read_cfg_, Qt::Key_R},
                  {download_, Qt::Key_D},
                  {write_cfg_, Qt::Key_W},
                  {export_csv_, Qt::Key_E},
                  {upload_trend_, Qt::Key_T},
                  {port_setting_, Qt::Key_P},
                  {finish_, Qt::Key_F}});
  AddCommandKeys({{view_settings_, Qt::Key_V}, {compare_, Qt::Key_C}, {view_trend_, Qt::Key_N}});

  // The port in use, in the last line under the buttons.
  port_line_ = new QLabel(this);
  port_line_->setObjectName(QStringLiteral("portLine"));
  port_line_->setGeometry(du.Rect(6, 250, 163, 8));
  port_line_->setAlignment(Qt::AlignCenter);

  // Tab order: Port setting, Finish, then the commands from top to bottom, ending at View trend.
  setTabOrder(port_setting_, finish_);
  setTabOrder(finish_, upload_);
  setTabOrder(upload_, read_cfg_);
  setTabOrder(read_cfg_, download_);
  setTabOrder(download_, write_cfg_);
  setTabOrder(write_cfg_, export_csv_);
  setTabOrder(export_csv_, upload_trend_);
  setTabOrder(upload_trend_, view_settings_);
  setTabOrder(view_settings_, compare_);
  setTabOrder(compare_, view_trend_);

  connect(upload_, &QPushButton::clicked, this, &CRTCFGDlg::OnUploadFromDevice);
  connect(read_cfg_, &QPushButton::clicked, this, &CRTCFGDlg::OnReadCfgFile);
  connect(download_, &QPushButton::clicked, this, &CRTCFGDlg::OnDownloadToDevice);
  connect(write_cfg_, &QPushButton::clicked, this, &CRTCFGDlg::OnWriteCfgFile);
  connect(export_csv_, &QPushButton::clicked, this, &CRTCFGDlg::OnExportCsv);
  connect(upload_trend_, &QPushButton::clicked, this, &CRTCFGDlg::OnUploadTrend);
  connect(port_setting_, &QPushButton::clicked, this, &CRTCFGDlg::OnPortSetting);
  connect(finish_, &QPushButton::clicked, this, &CRTCFGDlg::OnFinish);
  connect(view_settings_, &QPushButton::clicked, this, &CRTCFGDlg::OnViewSettings);
  connect(compare_, &QPushButton::clicked, this, &CRTCFGDlg::OnCompare);
  connect(view_trend_, &QPushButton::clicked, this, &CRTCFGDlg::OnViewTrend);

  setFixedSize(du.Size(kWindowWidth, kWindowHeight));
}

// Shrinks the font by a tenth per step, for at most 40 steps: 12 pt tries 10.8, then 9.72. A font
// set in pixels (pointSizeF not positive) goes 20, 18, 16 by integer division, never below 1.
// Without a primary screen the font is kept. If 40 steps do not fit, the smallest font tried is
// used.
void CRTCFGDlg::FitFontToScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect available = screen->availableGeometry();
  QFont fitted = font();
  // The window is sized in dialog units of its font; at a large font setting
  // it would be taller than the screen, so the font is made smaller until the
  // window and a title bar (about two lines of text) fit.
  for (int step = 0; step < 40; ++step) {
    const DialogUnits du(fitted);
    const QSize size = du.Size(kWindowWidth, kWindowHeight);
    const int titleBar = 2 * QFontMetrics(fitted).height();
    if (size.width() <= available.width() && size.height() + titleBar <= available.height()) break;
    if (fitted.pointSizeF() > 0) {
      fitted.setPointSizeF(fitted.pointSizeF() * 0.9);
    } else {
      fitted.setPixelSize(std::max(1, fitted.pixelSize() * 9 / 10));
    }
  }
  // A window that already fits keeps its inherited font, since setFont is not called at all.
  if (fitted != font()) setFont(fitted);
}

// Only shows the program asks for are adjusted, not spontaneous ones from the window system. For
// example, with the available area starting at 0, no frame yet (margin 0) and a font 15 px high,
// titleBar is 30, so a window placed at top 10 is moved down to 30. Upload then gets keyboard
// focus.
void CRTCFGDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Placed by the desktop; keep the title bar below the screen's top edge.
  if (const QScreen* screen = this->screen(); screen != nullptr && !event->spontaneous()) {
    const QRect available = screen->availableGeometry();
    const QRect frame = frameGeometry();
    const int margin = geometry().top() - frame.top();
    // Until the desktop has framed the window its title bar is not counted:
    // room for two lines of text is kept above it, as FitFontToScreen does.
    const int titleBar = std::max(margin, 2 * fontMetrics().height());
    const int top = std::max(geometry().top(), available.top() + titleBar);
    const int left = std::max(frame.left(), available.left());
    if (top != geometry().top() || left != frame.left()) move(left, top - margin);
  }
  if (!event->spontaneous()) upload_->setFocus(Qt::OtherFocusReason);
}

// Finds a control by the object name BuildControls gave it; nullptr for an id no control has.
QWidget* CRTCFGDlg::Control(int id) const {
  return findChild<QWidget*>(QString::number(id));
}
QPushButton* CRTCFGDlg::Button(int id) const {
  return findChild<QPushButton*>(QString::number(id));
}

void CRTCFGDlg::SetWindowTitle() {
  setWindowTitle(QString::fromStdString(WindowTitle()));
}

// Any state other than FromFile or FromDevice counts as no data and disables the commands that
// need a configuration; for a file, the field shows the name and the tool tip shows the full path.
void CRTCFGDlg::RefreshView() {
  switch (db_->GetState()) {
    case FromFile: {
      ShowModelInfo();
      const std::string path = db_->GetFileName();
      source_->setText(FromLocal(FileNamePart(path)));
      source_->setToolTip(FromLocal(path));
      SetDataButtons(true);
      break;
    }
    case FromDevice:
      ShowModelInfo();
      source_->setText(TranslatedText(TextId::kUploadedFromDevice));
      source_->setToolTip(QString());
      SetDataButtons(true);
      break;
    default:
      ClearModelInfo();
      source_->setText(TranslatedText(TextId::kNoData));
      source_->setToolTip(QString());
      SetDataButtons(false);
      break;
  }
  UpdateViewWindows();
}

void CRTCFGDlg::ShowModelInfo() {
  int major = 0;
  int minor = 0;
  db_->GetLcdVersion(major, minor);
  model_label_->setEnabled(true);
  model_label_->setText(QString::fromStdString(ModelLabel(db_->GetModelIndex())));
  lcd_label_->setEnabled(true);
  lcd_label_->setText(QString::fromStdString(LcdVersionLabel(major, minor)));
}

void CRTCFGDlg::ClearModelInfo() {
  model_label_->setEnabled(false);
  model_label_->setText(TranslatedText(TextId::kDeviceModelPrefix));
  lcd_label_->setEnabled(false);
  lcd_label_->setText(TranslatedText(TextId::kLcdVersionPrefix));
}

// Only the five commands that use loaded data are switched; upload, reading, trend upload, port
// setting, finish and view trend are not touched here.
void CRTCFGDlg::SetDataButtons(bool enabled) {
  download_->setEnabled(enabled);
  write_cfg_->setEnabled(enabled);
  export_csv_->setEnabled(enabled);
  view_settings_->setEnabled(enabled);
  compare_->setEnabled(enabled);
}

void CRTCFGDlg::ShowFailure(TextId firstLine, const std::string& reason, bool portFailed, bool commFailed,
                            const std::string& more) {
  ShowFailure(TranslatedTextUtf8(firstLine), reason, portFailed, commFailed, more);
}

// The message text is firstLine and reason on two lines. A port failure adds the port's last
// error. A permission problem also adds advice lines with the device path put in for %1. A comm
// failure with a silent device adds three lines on what to check, and any other comm failure adds
// one line for the last fault, when there is one.
void CRTCFGDlg::ShowFailure(const std::string& firstLine, const std::string& reason, bool portFailed, bool commFailed,
                            const std::string& more) {
  // The two lines stay as they are; why, and what to do, go beneath them.
  std::string informative;
  if (portFailed) {
    const std::string path = com_->DevicePath();
    informative = com_->LastPortError();
    // Either the failure kind or the error text alone is enough to add the permission advice.
    if (com_->LastPortFailure() == link::PortFailure::kPermission || IsPermissionProblem(com_->LastPortError())) {
      link::GroupFacts facts;
      facts.device_group = link::DeviceFileGroup(path);
      facts.membership = link::SystemMembership(facts.device_group);
      for (const std::string& line : link::PermissionAdvice("%1", facts))
        informative += "\n" + TranslatedAdvice(line, path);
    }
  } else if (commFailed && com_->DeviceSilent()) {
    informative = TranslatedAdvice(link::SilentDeviceLine("%1"), com_->PortLabel()) + "\n" +
                  TranslatedAdvice(link::kSilentDeviceCheck, {}) + "\n" +
                  tr("Port setting lists the ports present.").toStdString();
  } else if (commFailed) {
    const std::string pattern = link::ExchangeFaultLine(com_->LastFault(), "%1");
    if (!pattern.empty()) informative = TranslatedAdvice(pattern, com_->PortLabel());
  }
  // For example, informative "A" and more "B" give "A\nB"; with no informative text only "B" is
  // shown.
  if (!more.empty()) informative += (informative.empty() ? "" : "\n") + more;
  ui_.ShowError({firstLine + "\n" + reason, informative, {}});
}

void CRTCFGDlg::ShowFileFailure(TextId firstLine, const std::string& reason, const FileProblem& problem) {
  // The file problem is described only when it names a path.
  ui_.ShowError({TranslatedFailureMessage(firstLine, reason),
                 problem.path.empty() ? std::string() : DescribeFileProblem(problem),
                 {}});
}

// A refusal with a pattern replaces the generic file problem with the refusal text, prefixed by
// the file's path; without one, the failure goes through ShowFileFailure.
void CRTCFGDlg::ShowReadFailure(int result, const ConfigReader& reader) {
  const ImageRefusal& refusal = reader.LastRefusal();
  if (refusal.pattern == nullptr) {
    ShowFileFailure(TextId::kFailedToRead, ConfigErrorText(result), reader.LastFileProblem());
    return;
  }
  ui_.ShowError({TranslatedFailureMessage(TextId::kFailedToRead, ConfigErrorText(result)),
                 reader.LastFileProblem().path + ": " + TranslatedRefusal(refusal.pattern, refusal.arguments),
                 {}});
}

bool CRTCFGDlg::ShowIfCancelled(TextId firstLine, int result) {
  // A negative result counts as cancelled only while cancel_ is raised. A success after a cancel
  // request is reported normally. A true return tells the caller that the note was shown and the
  // failure box must be skipped.
  if (result >= 0 || cancel_.load() == 0) return false;
  // Only kFailedToRead gets the read wording; any other TextId gets the written wording.
  const QString what =
      firstLine == TextId::kFailedToRead ? tr("Cancelled: nothing was read.") : tr("Cancelled: nothing was written.");
  ui_.ShowInformation({TranslatedTextUtf8(firstLine), what.toStdString(), {}});
  return true;
}

// The text is elided in the middle to the label's width, and the full text goes in the tool tip.
// An empty device, such as a number with no port mapped, shows "no device".
void CRTCFGDlg::RefreshPortLine() {
  const int number = com_->port_number;
  std::string device;
  if (temporary_port_ && number == temporary_port_->port_number) {
    // "krtcfg-sim RT610X (/dev/pts/3)" reads "krtcfg-sim RT610X, /dev/pts/3" here.
    std::string name = temporary_port_->label;
    const std::string suffix = " (" + temporary_port_->device_path + ")";
    // The size check comes first so compare is never given a position past the label's end; a
    // label without the suffix is kept whole, giving "label, path".
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      name.erase(name.size() - suffix.size());
    device = name + ", " + temporary_port_->device_path;
  } else {
    device = ResolvePort(number);
  }
  const QString text = tr("Port: COM%1 (%2)").arg(number).arg(device.empty() ? tr("no device") : FromLocal(device));
  port_line_->setToolTip(text);
  port_line_->setText(port_line_->fontMetrics().elidedText(text, Qt::ElideMiddle, port_line_->width()));
}

namespace {
constexpr const char* kWindowSection = "Window";
constexpr const char* kLastFolderEntry = "LastFolder";
constexpr const char* kCsvEncodingEntry = "CsvEncoding";  // the file type last chosen for a CSV file
constexpr const char* kLastTrendEntry = "LastTrendCsv";   // the short-trend CSV last saved
}  // namespace

// The setting is written only when it changes; SetString's result is ignored.
void CRTCFGDlg::RememberTrendFile(const std::string& path) {
  if (settings_.GetString(kWindowSection, kLastTrendEntry) != path)
    (void)settings_.SetString(kWindowSection, kLastTrendEntry, path);
}
std::optional<std::string> CRTCFGDlg::LastTrendFile() const {
  return settings_.GetString(kWindowSection, kLastTrendEntry);
}

// The stored encoding name selects the starting file type, and a missing or unknown name falls
// back to Shift-JIS. The CSV filter's types are numbered by CsvEncoding's values, so any type
// other than kUtf8 is taken as Shift-JIS. The choice is stored only when it differs.
std::optional<std::string> CRTCFGDlg::ChooseCsvPath(const std::string& name, bool* replace, CsvEncoding* encoding) {
  const std::optional<std::string> stored = settings_.GetString(kWindowSection, kCsvEncodingEntry);
  int type = static_cast<int>(CsvEncodingByName(stored.value_or(std::string())).value_or(CsvEncoding::kShiftJis));
  std::optional<std::string> path = ChooseSavePathOfType(ui_, CsvTypesFilter(), type, kCsvExtension, name, replace);
  if (!path) return std::nullopt;
  *encoding = type == static_cast<int>(CsvEncoding::kUtf8) ? CsvEncoding::kUtf8 : CsvEncoding::kShiftJis;
  const std::string chosen(CsvEncodingName(*encoding));
  if (stored != chosen) (void)settings_.SetString(kWindowSection, kCsvEncodingEntry, chosen);
  return path;
}

void CRTCFGDlg::StartInLastFolder() {
  ui_.SetStartFolder(settings_.GetString(kWindowSection, kLastFolderEntry).value_or(std::string()));
}

// The folder is everything before the last slash: "/a/b.cfg" gives "/a" and "/b.cfg" gives "/". A
// name without a slash leaves the setting unchanged.
void CRTCFGDlg::RememberFolder(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return;
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  if (settings_.GetString(kWindowSection, kLastFolderEntry) != folder)
    (void)settings_.SetString(kWindowSection, kLastFolderEntry, folder);
}

// The temporary port answers with its device path without consulting the settings.
std::string CRTCFGDlg::ResolvePort(int portNumber) {
  if (temporary_port_ && portNumber == temporary_port_->port_number) return temporary_port_->device_path;
  return link::ResolvePortNumber(portNumber, NumberedPorts(settings_, discovery_), settings_, discovery_);
}

// activity_ is reset so that counts from an earlier operation do not carry over; the button's text
// is passed along with the operation.
int CRTCFGDlg::RunOnDevice(QPushButton* command, const std::function<int()>& operation) {
  activity_.Reset();
  return RunDeviceOperation(this, command->text(), cancel_, cancel_again_, activity_, operation);
}

// RefreshView runs after every outcome, so the view follows whatever state db_ is left in.
void CRTCFGDlg::OnUploadFromDevice() {
  const int result = RunOnDevice(upload_, [this] { return reader_->Upload(); });
  if (!ShowIfCancelled(TextId::kFailedToRead, result)) {
    if (result < 0) {
      ShowFailure(TextId::kFailedToRead, ConfigErrorText(result),
                  messages::IsPortFailure(Procedure::kConfigRead, result),
                  messages::IsCommFailure(Procedure::kConfigRead, result), DeviceRefusalText(reader_->LastRefusal()));
    } else {
      ui_.ShowInformation({TranslatedTextUtf8(TextId::kReadingCompleted), {}, {}});
    }
  }
  RefreshView();
}

std::string CRTCFGDlg::DeviceRefusalText(const ImageRefusal& refusal) const {
  if (refusal.pattern == nullptr) return {};
  return tr("The device's configuration: %1")
      .arg(QString::fromStdString(TranslatedRefusal(refusal.pattern, refusal.arguments)))
      .toStdString();
}

// Cancelling the dialog changes nothing. The folder is remembered before reading, so it is kept
// even when the read fails.
void CRTCFGDlg::OnReadCfgFile() {
  StartInLastFolder();
  const std::optional<std::string> path =
      ui_.OpenFile(TranslatedTextUtf8(TextId::kParameterFilter), kCfgOpenInitialName);
  if (!path) return;
  RememberFolder(*path);
  const int result = reader_->ReadCfgFile(*path);
  if (result < 0) {
    ShowReadFailure(result, *reader_);
  } else {
    ui_.ShowInformation({TranslatedTextUtf8(TextId::kReadingCompleted), {}, {}});
  }
  RefreshView();
}

// The proposed name follows the loaded model, and the replace answer from ChooseSavePath is handed
// to the writer; nothing is read, so the view is not refreshed.
void CRTCFGDlg::OnWriteCfgFile() {
  StartInLastFolder();
  bool replace = false;
  const std::optional<std::string> path = ChooseSavePath(ui_, TranslatedTextUtf8(TextId::kParameterFilter),
                                                         kCfgExtension, DefaultCfgName(db_->GetModelIndex()), &replace);
  if (!path) return;
  RememberFolder(*path);
  writer_->SetReplace(replace);
  const int result = writer_->WriteCfgFile(*path);
  if (result < 0) {
    ShowFileFailure(TextId::kFailedToWrite, WriteErrorText(result, 0), writer_->LastFileProblem());
  } else {
    ui_.ShowInformation({TranslatedTextUtf8(TextId::kWritingCompleted), {}, {}});
  }
}

// Empty unless texts were replaced, which leaves the completion message without a second line.
std::string CRTCFGDlg::TextReplacedNote(bool replaced) {
  if (!replaced) return {};
  return tr("Some device texts are not Shift-JIS: the UTF-8 file shows U+FFFD in their place. The Shift-JIS "
            "file type keeps their bytes.")
      .toStdString();
}

void CRTCFGDlg::OnExportCsv() {
  StartInLastFolder();
  bool replace = false;
  CsvEncoding encoding = CsvEncoding::kShiftJis;
  const std::optional<std::string> path = ChooseCsvPath(DefaultCsvName(db_->GetModelIndex()), &replace, &encoding);
  if (!path) return;
  RememberFolder(*path);
  writer_->SetReplace(replace);
  const int result = writer_->ExportCsv(*path, encoding);
  if (result < 0) {
    ShowFileFailure(TextId::kFailedToWrite, WriteErrorText(result, 0), writer_->LastFileProblem());
  } else {
    ui_.ShowInformation(
        {TranslatedTextUtf8(TextId::kWritingCompleted), TextReplacedNote(writer_->LastTextReplaced()), {}});
  }
}

// The trend is read first, and the record, model and base name are filled in by the operation.
// Only then is a CSV path chosen, proposed as baseName plus the CSV extension. Cancelling that
// choice discards the record that was read.
void CRTCFGDlg::OnUploadTrend() {
  Bytes record;
  int modelIndex = 0;
  std::string baseName;
  const int result = RunOnDevice(upload_trend_, [this, &record, &modelIndex, &baseName] {
    return trend_reader_->Read(record, modelIndex, baseName);
  });
  if (ShowIfCancelled(TextId::kFailedToRead, result)) return;
  if (result < 0) {
    ShowFailure(TextId::kFailedToRead, TrendReadErrorText(result),
                messages::IsPortFailure(Procedure::kTrendRead, result),
                messages::IsCommFailure(Procedure::kTrendRead, result));
    return;
  }
  StartInLastFolder();
  bool replace = false;
  CsvEncoding encoding = CsvEncoding::kShiftJis;
  const std::optional<std::string> path = ChooseCsvPath(baseName + kCsvExtension, &replace, &encoding);
  if (!path) return;
  RememberFolder(*path);
  trend_writer_->SetReplace(replace);
  const int written = trend_writer_->Write(record, *path, static_cast<unsigned int>(modelIndex), encoding);
  if (written < 0) {
    ShowFileFailure(TextId::kFailedToWrite, TrendWriteErrorText(written), trend_writer_->LastFileProblem());
    return;
  }
  // Remembered only after a successful write, so LastTrendFile names a file that was written.
  RememberTrendFile(*path);
  if (ui_.ShowInformationOffering(
          {TranslatedTextUtf8(TextId::kWritingCompleted), TextReplacedNote(trend_writer_->LastTextReplaced()), {}},
          tr("Show trend").toStdString()))
    ShowTrendFile(*path);
}

// The list is padded with bare "COMn:" labels up to kPortLabelCount and cut to that length. The
// temporary port's slot n-1 then takes its label, when n lies from 1 to kPortLabelCount.
std::vector<std::string> CRTCFGDlg::PortLabels() {
  std::vector<std::string> labels = link::PortComboLabels(NumberedPorts(settings_, discovery_));
  for (std::size_t i = labels.size(); i < link::kPortLabelCount; ++i)
    labels.push_back("COM" + std::to_string(i + 1) + ":");
  labels.resize(link::kPortLabelCount);
  if (temporary_port_ && temporary_port_->port_number >= 1 && temporary_port_->port_number <= link::kPortLabelCount) {
    const int n = temporary_port_->port_number;
    labels[static_cast<std::size_t>(n - 1)] = "COM" + std::to_string(n) + ":" + temporary_port_->label;
  }
  return labels;
}

// add_device gets the temporary port's number, or 0 without one. Cancelling the dialog leaves the
// port line and the stored port unchanged. After acceptance, the number the dialog left in com_ is
// shown and stored.
void CRTCFGDlg::OnPortSetting() {
  PortListSource source;
  source.labels = [this] { return PortLabels(); };
  // Devices come and go as nodes in /dev (and their stable names under it).
  source.watched_folders = {discovery_.dev_root};
  if (QFileInfo(FromLocal(discovery_.dev_root + "/serial/by-id")).isDir())
    source.watched_folders.push_back(discovery_.dev_root + "/serial/by-id");
  source.add_device = [this](const std::string& path) {
    return MapDevicePath(path, settings_, discovery_, temporary_port_ ? temporary_port_->port_number : 0);
  };
  CComDlg dialog(*com_, std::move(source), this);
  if (dialog.exec() != QDialog::Accepted) return;
  RefreshPortLine();
  // The temporary port means nothing in a later run; the stored choice stays.
  if (temporary_port_ && com_->port_number == temporary_port_->port_number) return;
  WritePersistedPort(settings_, com_->port_number);
}

// Closes the window with kIdFinish as the dialog's result code.
void CRTCFGDlg::OnFinish() {
  done(kIdFinish);
}

}  // namespace krt::app
