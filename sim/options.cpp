/*
 * Turns the simulator's command-line words into a SimOptions and then into the DeviceSetup a
 * SimulatedDevice is built from. ParseSimOptions looks up each "--name" in a static table of
 * OptionSpec rows. Each row holds an apply function made by Number, Text or Flag, or written
 * inline, that checks the value and writes one field. BuildDeviceSetup runs after parsing: it
 * resolves the model, then loads the image and trend from files or from the model's defaults, and
 * copies over the rest. Nothing here touches the line; a failure at either step leaves a one-line
 * message in `error`.
 */
#include "sim/options.hpp"

#include <charconv>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <vector>

#include "sim/models.hpp"
#include "sim/synthetic_trend.hpp"

namespace krt::sim {
namespace {

// Larger files are surely not images or records.
constexpr std::size_t kMaxServedFile = 1 << 20;

// True only when all of `text` is a decimal number within [low, high]. "12x" stops at 'x' so p !=
// end; a leading '+' or space makes from_chars fail; a number beyond long long gives
// result_out_of_range.
bool ParseInt(const std::string& text, long long low, long long high, long long& value) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && p == end && value >= low && value <= high;
}

// One accepted option: `name` is spelled without the leading "--", and `takes_value` decides
// whether ParseSimOptions demands a value or refuses one.
struct OptionSpec {
  std::string_view name;
  bool takes_value;
  // Applies the value; false with a message when it is not acceptable.
  std::function<bool(SimOptions&, const std::string& value, std::string& error)> apply;
};

// The closure captures low, high, set and name by copy, and calls set only after the range check
// passes, so a refused value leaves the options unchanged. Example: "--block-size 0" gives
// "--block-size needs a whole number from 1 to 1024, not "0"".
std::function<bool(SimOptions&, const std::string&, std::string&)> Number(
    long long low, long long high, const std::function<void(SimOptions&, long long)>& set, std::string_view name) {
  return [=](SimOptions& o, const std::string& v, std::string& error) {
    long long n = 0;
    if (!ParseInt(v, low, high, n)) {
      error = "--" + std::string(name) + " needs a whole number from " + std::to_string(low) + " to " +
              std::to_string(high) + ", not \"" + v + "\"";
      return false;
    }
    set(o, n);
    return true;
  };
}

// Any text is accepted, the empty string included; whether a named file can be read is only found
// out later, in ReadFile.
std::function<bool(SimOptions&, const std::string&, std::string&)> Text(std::string SimOptions::*member) {
  return [member](SimOptions& o, const std::string& v, std::string&) {
    o.*member = v;
    return true;
  };
}

// The value is ignored; ParseSimOptions has already refused "--flag=value" for options that take
// none.
std::function<bool(SimOptions&, const std::string&, std::string&)> Flag(const std::function<void(SimOptions&)>& set) {
  return [set](SimOptions& o, const std::string&, std::string&) {
    set(o);
    return true;
  };
}

// The table is built once, on the first call. kCountMax bounds the counts that are later cast to
// int. The --change-after-download limit of kMaxDownload - 1 (8191) keeps the offset inside the
// largest image a download may bring.
const std::vector<OptionSpec>& Specs() {
  constexpr long long kCountMax = 1'000'000;
  static const std::vector<OptionSpec> specs = {
      {"model", true,
       [](SimOptions& o, const std::string& v, std::string& error) {
         if (FindSimModel(v) == nullptr) {
           error = "unknown model \"" + v + "\" (see --help for the ten models)";
           return false;
         }
         o.model = v;
         return true;
       }},
      {"type-code", true,
       Number(
           0, 255, [](SimOptions& o, long long n) { o.type_code = static_cast<int>(n); }, "type-code")},
      {"image", true, Text(&SimOptions::image_file)},
      {"trend", true, Text(&SimOptions::trend_file)},
      {"received", true, Text(&SimOptions::received_file)},
      {"link", true, Text(&SimOptions::link_path)},
      {"seed", true,
       Number(
           0, std::numeric_limits<std::uint32_t>::max(),
           [](SimOptions& o, long long n) { o.seed = static_cast<std::uint32_t>(n); }, "seed")},
      {"block-size", true,
       Number(
           1, 1024, [](SimOptions& o, long long n) { o.block_size = static_cast<std::size_t>(n); }, "block-size")},
      {"pace", false, Flag([](SimOptions& o) { o.pace = true; })},
      {"read-delay", true,
       Number(
           0, 10000, [](SimOptions& o, long long n) { o.read_delay_ms = static_cast<int>(n); }, "read-delay")},
      {"adapter-latency", true,
       Number(
           0, 255, [](SimOptions& o, long long n) { o.adapter_latency_ms = static_cast<int>(n); }, "adapter-latency")},
      {"change-after-download", true,
       Number(
           0, static_cast<long long>(kMaxDownload) - 1,
           [](SimOptions& o, long long n) { o.change_after_download = static_cast<std::size_t>(n); },
           "change-after-download")},
      {"verbose", false, Flag([](SimOptions& o) { o.verbose = true; })},
      {"help", false, Flag([](SimOptions& o) { o.help = true; })},
      {"nak", true,
       Number(
           0, kCountMax, [](SimOptions& o, long long n) { o.faults.nak_blocks = static_cast<int>(n); }, "nak")},
      {"silent", false, Flag([](SimOptions& o) { o.faults.silent = true; })},
      {"silent-after-request", false, Flag([](SimOptions& o) { o.faults.silent_after_request = true; })},
      {"corrupt-crc", true,
       Number(
           0, kCountMax, [](SimOptions& o, long long n) { o.faults.corrupt_crc_blocks = static_cast<int>(n); },
           "corrupt-crc")},
      {"noise", true,
       Number(
           0, 4096, [](SimOptions& o, long long n) { o.faults.noise_bytes = static_cast<int>(n); }, "noise")},
      {"error-frame", false, Flag([](SimOptions& o) { o.faults.error_frame = true; })},
      {"device-error", true,
       Number(
           1, 255, [](SimOptions& o, long long n) { o.faults.device_error = static_cast<int>(n); }, "device-error")},
      {"vanish-mid-block", false, Flag([](SimOptions& o) { o.faults.vanish_mid_block = true; })},
      {"babble", false, Flag([](SimOptions& o) { o.faults.babble = true; })},
      {"fault-on", true,
       [](SimOptions& o, const std::string& v, std::string& error) {
         // Only S, G and P are accepted and at least one is needed. Repeats such as "GG" pass
         // unchanged into faults.commands.
         if (v.empty() || v.find_first_not_of("SGP") != std::string::npos) {
           error = "--fault-on takes the letters S, G and P (for example \"GP\"), not \"" + v + "\"";
           return false;
         }
         o.faults.commands = v;
         return true;
       }},
  };
  return specs;
}

// Reads the whole file and only then checks the size against kMaxServedFile, so an oversized file
// is read in full before it is refused. Only bad() marks a read failure, because reaching the end
// of the stream is the normal stop. An empty file is accepted as empty bytes, and `out` is left
// untouched on any failure.
bool ReadFile(const std::string& path, Bytes& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open \"" + path + "\"";
    return false;
  }
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "cannot read \"" + path + "\"";
    return false;
  }
  if (bytes.size() > kMaxServedFile) {
    error = "\"" + path + "\" is too large (" + std::to_string(bytes.size()) + " bytes)";
    return false;
  }
  out = std::move(bytes);
  return true;
}

}  // namespace

// Applies the options in the order given, so a repeated option keeps its last value. It stops at
// the first error, leaving `options` partly filled. "-h" is the only short form, and a bare "--"
// is refused as an unexpected argument.
bool ParseSimOptions(std::span<const std::string> args, SimOptions& options, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h") {
      options.help = true;
      continue;
    }
    if (arg.rfind("--", 0) != 0 || arg.size() == 2) {
      error = "unexpected argument \"" + arg + "\" (see --help)";
      return false;
    }
    std::string name = arg.substr(2);
    std::optional<std::string> value;
    // The name is split at the first '=', so "--link=a=b" gives the value "a=b", and "--image="
    // gives an empty value that is still present.
    if (const auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& s : Specs()) {
      if (s.name == name) spec = &s;
    }
    if (spec == nullptr) {
      error = "unknown option \"--" + name + "\" (see --help)";
      return false;
    }
    // A missing inline value is taken from the next word, whatever it is: "--image --verbose"
    // makes "--verbose" the file name.
    if (spec->takes_value && !value) {
      if (i + 1 >= args.size()) {
        error = "--" + name + " needs a value";
        return false;
      }
      value = args[++i];
    } else if (!spec->takes_value && value) {
      error = "--" + name + " takes no value";
      return false;
    }
    // Flags get "" here; their apply functions ignore it.
    if (!spec->apply(options, value.value_or(""), error)) return false;
  }
  return true;
}

// The model is looked up again because options.model may be a default that never went through the
// --model check. Everything is built in the local `s` and moved into `setup` only at the end, so a
// failed file read leaves `setup` as it was. Fields not set here, status_length and max_download,
// keep their DeviceSetup defaults (16 and kMaxDownload).
bool BuildDeviceSetup(const SimOptions& options, DeviceSetup& setup, std::string& error) {
  const SimModel* model = FindSimModel(options.model);
  if (model == nullptr) {
    error = "unknown model \"" + options.model + "\"";
    return false;
  }
  DeviceSetup s;
  // --type-code only changes the reported code; the image and trend still come from the model.
  s.type_code = options.type_code.value_or(model->type_code);
  if (!options.image_file.empty()) {
    if (!ReadFile(options.image_file, s.config_image, error)) return false;
  } else {
    s.config_image = DefaultImage(*model);
  }
  if (!options.trend_file.empty()) {
    if (!ReadFile(options.trend_file, s.trend_record, error)) return false;
    // A trend file makes the device serve a trend even for a model whose short_trend is false.
    s.has_trend = true;
  } else {
    s.has_trend = model->short_trend;
    // The seed matters only here, for a synthetic record; with --trend it has no effect.
    if (s.has_trend) s.trend_record = SyntheticTrendRecord(model->model_index, options.seed);
  }
  s.block_size = options.block_size;
  s.change_after_download = options.change_after_download;
  s.faults = options.faults;
  setup = std::move(s);
  return true;
}

// Fixed usage text; main prints it to standard output and exits with 0 whenever --help or -h
// appears, even after other options.
std::string SimHelpText() {
  return R"(Usage: krtcfg-sim [options]

Plays one KRT/RT controller on a pseudo-terminal, for trying krtcfg and
krtcfg-cli without a device and for testing them. Prints the path of the
device end (for example /dev/pts/5) as its first line on standard output and
serves the host until SIGTERM or SIGINT (Ctrl+C), then exits with 0. The host
may close and reopen the port between operations.

The device answers the status query 'S', 'G' "CONFIG" (its configuration
image), 'G' "TREND" (its short-trend record) and 'P' "CONFIG" (a download),
checks every host block and answers a damaged one with NAK. It insists on
the host's ACK of every reply block and the EOT that closes a reply: a block
not acknowledged is sent again, and --verbose reports every handshake lost.
A download it accepts replaces its image and later uploads return it;
status byte 2 then reports its verdict (0, or the --device-error code). A
last data block that arrives damaged or is refused is answered NAK EOT, the
old image is kept and status byte 2 reports error 1.

Device:
  --model NAME         KRT410, KRT411, KRT610 (default), KRT611, RT610J,
                       RT610N, RT610L, RT610M, RT610X or RT611X; gives the
                       device type code (10, 11, 20, 21, 120, 170, 220, 180,
                       40, 41), the default image and the short trend
  --type-code N        report type code N (0-255) in status byte 0 instead
  --image FILE         serve the bytes of FILE (a .cfg of any format version)
                       as the configuration image; default: the model's
                       default image (2048 bytes, format 3.2; 2.2 for
                       RT610J and RT610N, 2.3 for RT610M)
  --trend FILE         serve the bytes of FILE (13034 bytes) as the short-trend
                       record; default: a synthetic record of the model.
                       KRT410/KRT411 have none and answer with an error frame
  --seed N             seed of the synthetic record (default 1)
  --received FILE      write every accepted download to FILE (replaced whole)
  --link PATH          make a symbolic link PATH to the device end (a stale
                       link there is replaced; removed at exit). Only a link
                       an ended simulator left is replaced; anything else
                       at PATH is refused
  --block-size N       split replies into blocks of N data bytes (1-1024,
                       default 1024)
  --pace               time every byte in both directions as a 57600-baud
                       line does (10 bits a byte)
  --read-delay MS      read the line slowly: leave the host's bytes on the
                       line MS milliseconds before taking them
  --adapter-latency MS behave like a USB serial adapter's latency timer:
                       hold the device's bytes until 62 have gathered or MS
                       milliseconds have passed (FTDI: 16; low latency: 1)
  --change-after-download OFFSET
                       after every accepted download, add one to the byte at
                       OFFSET of the kept image, as a device that keeps values
                       of its own does (a listed setting: a verify fails; a
                       reserved byte: it passes and counts the byte)
  --verbose            one line per exchange on standard error

Faults (they hit the exchanges named by --fault-on):
  --fault-on LETTERS   requests whose exchanges the faults hit: any of S
                       (status), G (uploads), P (downloads); default SGP
  --nak N              answer the next N good host blocks with NAK
  --silent             never answer
  --silent-after-request
                       acknowledge the request, then answer nothing more
  --corrupt-crc N      send the next N reply blocks with a wrong checksum
  --noise N            send N noise bytes (no STX among them) before every
                       reply block
  --error-frame        end every reply with an error frame ('*')
  --device-error N     after a download report error N (1-255) in status
                       byte 2 and keep the old image
  --vanish-mid-block   close the line and exit in the middle of a reply block
                       (of a host data block for P)
  --babble             acknowledge the request, then send garbage at line
                       speed until the next request

Example:
  $ krtcfg-sim --model RT610J --link /tmp/krt0 --verbose &
  /dev/pts/5
  $ krtcfg-cli --port /tmp/krt0 upload config.cfg
  $ kill %1

  Test a host against a device that refuses a download:
  $ krtcfg-sim --device-error 5 --received /tmp/got.cfg
)";
}

}  // namespace krt::sim
