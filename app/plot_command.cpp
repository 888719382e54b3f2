/*
 * Handles the picture command, which needs no window. AsksForPlot looks for --plot-trend among the
 * arguments. RunPlotTrend parses the request, loads the CSV, and draws it in the default view into
 * a PNG or SVG file. Each way the request can end is a PlotResult. Fail reports it on standard
 * error, adding the usage line for argument errors, and StatusOf maps it to a sysexits status.
 */
#include "app/plot_command.hpp"

#include <sysexits.h>

#include <QString>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "app/trend_file.hpp"
#include "app/trend_plot.hpp"

namespace krt::app {
namespace {

constexpr std::string_view kOption = "--plot-trend";
constexpr std::string_view kUsage = "usage: krtcfg --plot-trend IN.csv OUT.png|OUT.svg [--size WxH]";
constexpr int kMinSide = 100;
constexpr int kMaxSide = 10000;

// How a picture request ends, and the exit status each gives.
enum class PlotResult {
  kDone,
  kUsage,         // the arguments are not as the usage line says
  kUnreadable,    // the input cannot be read
  kNotTrendCsv,   // the input is not a short-trend CSV
  kCannotCreate,  // the output cannot be created
  kWriteFailed,   // writing the output failed
};
struct ExitOf {
  PlotResult result;
  int status;
};
// A result not listed here would get EX_SOFTWARE from StatusOf.
constexpr ExitOf kExitStatus[] = {
    {PlotResult::kDone, EX_OK},
    {PlotResult::kUsage, EX_USAGE},
    {PlotResult::kUnreadable, EX_NOINPUT},
    {PlotResult::kNotTrendCsv, EX_DATAERR},
    {PlotResult::kCannotCreate, EX_CANTCREAT},
    {PlotResult::kWriteFailed, EX_IOERR},
};

int StatusOf(PlotResult result) {
  for (const ExitOf& e : kExitStatus)
    if (e.result == result) return e.status;
  return EX_SOFTWARE;
}

PlotResult Fail(PlotResult result, const std::string& message) {
  (void)std::fprintf(stderr, "krtcfg: %s\n", message.c_str());
  if (result == PlotResult::kUsage) (void)std::fprintf(stderr, "%s\n", kUsage.data());
  return result;
}

// The whole text must be a decimal number from 100 to 10000: "99", "-5", "12px" and an empty text
// all give nothing.
std::optional<int> Side(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < kMinSide || value > kMaxSide)
    return std::nullopt;
  return value;
}

struct Request {
  std::string in;
  std::string out;
  QSize size{kPictureWidth, kPictureHeight};
};

// Accepts --plot-trend IN OUT, --size WxH or --size=WxH, and --lang in either form; any other
// argument is an error. The value lambda takes the next argument for the separate form, advancing
// i, or the text after '=' for the joined form.
std::optional<Request> ParseRequest(int argc, char** argv, std::string& error) {
  Request request;
  bool named = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    const auto value = [&](std::string_view option) -> std::optional<std::string_view> {
      if (arg == option) return i + 1 < argc ? std::optional<std::string_view>(argv[++i]) : std::nullopt;
      return arg.substr(option.size() + 1);
    };
    if (arg == kOption) {
      // Fewer than two arguments follow the option.
      if (i + 2 >= argc) {
        error = "--plot-trend takes an input and an output file";
        return std::nullopt;
      }
      request.in = argv[++i];
      request.out = argv[++i];
      named = true;
    } else if (arg == "--size" || arg.rfind("--size=", 0) == 0) {
      const std::optional<std::string_view> v = value("--size");
      // "1600x900" splits at its first 'x' into 1600 and 900; with no 'x', both sides are missing
      // and the size is refused.
      const std::size_t x = v ? v->find('x') : std::string_view::npos;
      const std::optional<int> w = x != std::string_view::npos ? Side(v->substr(0, x)) : std::nullopt;
      const std::optional<int> h = x != std::string_view::npos ? Side(v->substr(x + 1)) : std::nullopt;
      if (!w || !h) {
        error = "--size takes WIDTHxHEIGHT in pixels, each from 100 to 10000, for example 1600x900";
        return std::nullopt;
      }
      request.size = QSize(*w, *h);
    } else if (arg == "--lang" || arg.rfind("--lang=", 0) == 0) {
      (void)value("--lang");  // chosen before the application started
    } else {
      error = "unknown argument '" + std::string(arg) + "'";
      return std::nullopt;
    }
  }
  if (!named) {
    error = "--plot-trend is missing";
    return std::nullopt;
  }
  // The output's ending picks the format, and it is checked here, before the input is read.
  if (!PictureFormatOf(request.out)) {
    error = "the picture's name must end in .png or .svg: " + request.out;
    return std::nullopt;
  }
  return request;
}

PlotResult Plot(int argc, char** argv) {
  std::string error;
  const std::optional<Request> request = ParseRequest(argc, argv, error);
  if (!request) return Fail(PlotResult::kUsage, error);

  // kCannotRead carries the system's error text; any other outcome without a table is either too
  // large or a parse problem.
  TrendFile in = LoadTrendFile(request->in);
  if (in.result == TrendFileRead::kCannotRead)
    return Fail(PlotResult::kUnreadable, "cannot read " + request->in + ": " + in.error.toStdString());
  if (!in.table) {
    const std::string why = in.result == TrendFileRead::kTooLarge ? "too large" : in.problem.Text();
    return Fail(PlotResult::kNotTrendCsv, request->in + " is not a short-trend CSV file of this program: " + why);
  }

  // The table is moved into the plot. For the create and write failures, problem gives the text of
  // the messages below.
  const TrendPlot plot(std::move(*in.table));
  FileProblem problem;
  switch (WriteTrendPicture(plot, request->size, TrendView{}, request->out, &problem)) {
    case PictureWrite::kOk:
      return PlotResult::kDone;
    case PictureWrite::kCannotCreate:
      return Fail(PlotResult::kCannotCreate, "cannot create " + DescribeFileProblem(problem));
    case PictureWrite::kNotDrawn:
      return Fail(PlotResult::kWriteFailed, "cannot draw a " + std::to_string(request->size.width()) + "x" +
                                                std::to_string(request->size.height()) +
                                                " picture: not enough memory; " + request->out + " is left as it was");
    // kWriteFailed leaves the switch and ends in the write failure below.
    case PictureWrite::kWriteFailed:
      break;
  }
  return Fail(PlotResult::kWriteFailed, "cannot write " + DescribeFileProblem(problem));
}

}  // namespace

// Stops at "--", so a --plot-trend after it is not an option; only the exact option counts, not a
// form with '='.
bool AsksForPlot(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--") break;
    if (arg == kOption) return true;
  }
  return false;
}

int RunPlotTrend(int argc, char** argv) {
  return StatusOf(Plot(argc, argv));
}

}  // namespace krt::app
