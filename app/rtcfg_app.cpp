#include "app/rtcfg_app.hpp"

#include <sysexits.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/demo_simulator.hpp"
#include "app/language.hpp"
#include "app/plot_command.hpp"
#include "app/port_numbers.hpp"
#include "app/qt_ui_services.hpp"
#include "app/rtcfg_dlg.hpp"
#include "app/window_texts.hpp"
#include "base/model_table.hpp"
#include "base/settings.hpp"

namespace krt::app {
namespace {

constexpr int kExitNoWindow = 2;  // the window cannot be shown (no display)

constexpr const char* kHelpText = R"(Usage: krtcfg [--demo MODEL]
       krtcfg --plot-trend IN.csv OUT.png|OUT.svg [--size WxH]

Configuration tool for KRT and RT610/611 panel controllers: upload, download,
save and export device configurations and the short trend, in one window.
For scripts and terminals without a display use krtcfg-cli.

Options:
  --demo MODEL   Try the tool without hardware: runs the device simulator for
                 MODEL (for example RT610X) and selects it as the port.
  --lang en|ja   The window's language: English or Japanese. Without it the
                 locale decides (LC_ALL, LC_MESSAGES or LANG beginning "ja":
                 Japanese).
  --plot-trend IN.csv OUT.png|OUT.svg
                 Draw the short-trend CSV IN.csv as a picture (PNG or SVG,
                 by OUT's extension), without a window or a display.
  --size WxH     The picture's size in pixels (default 1600x900).
  -h, --help     Show this help.
  -v, --version  Show the version.
)";

// --help and --version need no window: they are answered before Qt is
// started, so they work without a display. -1 when neither was given.
int AnswerWithoutWindow(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h" || arg == "-?") {
      (void)std::fputs(kHelpText, stdout);
      return 0;
    }
    if (arg == "--version" || arg == "-v") {
      (void)std::printf("krtcfg %s\n", kVersion);
      return 0;
    }
  }
  return -1;
}

// --lang VALUE or --lang=VALUE; the locale's language without it. The error
// text when the value is not a language of the window.
std::optional<Language> ChooseLanguage(int argc, char** argv, std::string& error) {
  std::optional<std::string_view> value;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--") break;
    if (arg == "--lang") {
      value = i + 1 < argc ? std::string_view(argv[++i]) : std::string_view();
    } else if (arg.rfind("--lang=", 0) == 0) {
      value = arg.substr(7);
    }
  }
  if (!value) return LanguageOfLocale([](const char* name) { return std::getenv(name); });
  std::optional<Language> language = LanguageByName(*value);
  if (!language) {
    error = "--lang takes en (English) or ja (Japanese)" +
            (value->empty() ? std::string() : ", not '" + std::string(*value) + "'");
  }
  return language;
}

// A command line the program does not take: one line why, and the status
// every usage error of the program exits with, --plot-trend's included.
int UsageError(const std::string& why) {
  (void)std::fprintf(stderr, "krtcfg: %s (krtcfg --help lists the options)\n", why.c_str());
  return EX_USAGE;
}

std::string ModelNames() {
  std::string names;
  for (const models::Model& model : models::kModels) names += (names.empty() ? "" : ", ") + std::string(model.name);
  return names;
}

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Qt ends the process with an abort when it finds no display; while the
// application object is made, its messages are held back and a fatal one
// becomes one line and an ordinary exit.
struct HeldMessage {
  QtMsgType type;
  QString text;
};
QtMessageHandler g_previous_handler = nullptr;
std::vector<HeldMessage>* g_held_messages = nullptr;

void StartupMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtFatalMsg) {
    g_held_messages->push_back({type, message});
    return;
  }
  // The first message says best what went wrong ("could not connect to display :1").
  const QString& cause = g_held_messages->empty() ? message : g_held_messages->front().text;
  (void)std::fprintf(stderr, "krtcfg: cannot open the window: %s\n",
                     cause.section(QLatin1Char('\n'), 0, 0).toLocal8Bit().constData());
  std::_Exit(kExitNoWindow);
}

// Gives the messages held back while the application object was made to
// whoever handled them before; only the critical ones when asked.
void ReleaseHeldMessages(const std::vector<HeldMessage>& held, bool criticalOnly) {
  for (const HeldMessage& m : held) {
    if (criticalOnly && m.type != QtCriticalMsg) continue;
    if (g_previous_handler != nullptr) {
      g_previous_handler(m.type, QMessageLogContext(), m.text);
    } else {
      (void)std::fprintf(stderr, "%s\n", m.text.toLocal8Bit().constData());
    }
  }
}

int RunWindow(CRTCFGDlg& window, QtUiServices& ui, const AppEnvironment& env) {
  ui.SetParent(&window);
  if (env.on_window) env.on_window(window);
  window.exec();
  return 0;
}

}  // namespace

int CRTCFGApp::Run(int& argc, char** argv) {
  if (const int answered = AnswerWithoutWindow(argc, argv); answered >= 0) return answered;
  std::string languageError;
  const std::optional<Language> language = ChooseLanguage(argc, argv, languageError);
  if (!language) return UsageError(languageError);
  std::optional<QApplication> ownApp;
  const bool plot = AsksForPlot(argc, argv);
  // A picture needs no display: Qt draws it off screen wherever it runs.
  if (plot && QApplication::instance() == nullptr) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::vector<HeldMessage> held;
  if (QApplication::instance() == nullptr) {
    if (!IsSet("QT_QPA_PLATFORM") && !IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) {
      (void)std::fprintf(stderr,
                         "krtcfg: cannot open the window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                         "krtcfg-cli works without one\n");
      return kExitNoWindow;
    }
    g_held_messages = &held;
    g_previous_handler = qInstallMessageHandler(StartupMessageHandler);
    ownApp.emplace(argc, argv);
    qInstallMessageHandler(g_previous_handler);
    g_held_messages = nullptr;
  }
  QApplication::setApplicationName(QStringLiteral("krtcfg"));
  QApplication::setApplicationVersion(QString::fromLatin1(kVersion));
  QGuiApplication::setDesktopFileName(QStringLiteral("krtcfg"));

  if (plot) {
    // Off screen, the platform's notes on a display or runtime folder concern no picture.
    ReleaseHeldMessages(held, true);
    const Translations plotTranslations(*language);
    return RunPlotTrend(argc, argv);
  }

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Configuration tool for KRT and RT610/611 panel controllers."));
  // --help and --version were answered before Qt started.
  const QCommandLineOption demo(QStringLiteral("demo"),
                                QStringLiteral("Try the tool without hardware: runs the device simulator for MODEL "
                                               "(for example RT610X) and selects it as the port."),
                                QStringLiteral("MODEL"));
  parser.addOption(demo);
  // Read before Qt starts (ChooseLanguage); listed so the parser accepts it.
  const QCommandLineOption lang(QStringLiteral("lang"), QStringLiteral("The window's language: en or ja."),
                                QStringLiteral("LANGUAGE"));
  parser.addOption(lang);
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  // Qt's own process() would end the program with status 1.
  if (!parser.parse(arguments)) return UsageError(parser.errorText().toStdString());
  if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty())
    return UsageError("unexpected argument '" + extra.front().toStdString() + "'");
  if (parser.isSet(demo) && models::ByNameIgnoringCase(parser.value(demo).toStdString()) == nullptr)
    return UsageError("--demo takes a model (" + ModelNames() + "), not '" + parser.value(demo).toStdString() + "'");
  // A command line refused is said in one line; the platform's notes come once the window is to open.
  ReleaseHeldMessages(held, false);

  const Translations translations(*language);
  if (!translations.Loaded()) (void)std::fprintf(stderr, "krtcfg: the Japanese texts are missing; showing English\n");

  SettingsStore settings = env_.settings_path.empty() ? SettingsStore() : SettingsStore(env_.settings_path);
  QtUiServices ui;
  WindowOptions options;
  options.discovery = env_.discovery;

  DemoSimulator simulator;
  if (parser.isSet(demo)) {
    const QString model = parser.value(demo);
    const QString program = FindSimulator(QApplication::applicationDirPath());
    if (program.isEmpty()) {
      (void)std::fprintf(stderr, "krtcfg: --demo needs the simulator krtcfg-sim beside krtcfg or on PATH\n");
      return 2;
    }
    std::string error;
    if (!simulator.Start(program, model, &error)) {
      (void)std::fprintf(stderr, "krtcfg: %s\n", error.c_str());
      return 2;
    }
    const int number = FreePortNumber(settings, env_.discovery);
    options.temporary_port = TemporaryPort{number, simulator.DevicePath(),
                                           "krtcfg-sim " + model.toStdString() + " (" + simulator.DevicePath() + ")"};
  }

  CRTCFGDlg window(ui, settings, env_.make_port(), std::move(options));
  const int status = RunWindow(window, ui, env_);
  simulator.Stop();
  return status;
}

}  // namespace krt::app
