/*
 * Parses the command line into an Options value in a single pass. Known long options, and letters
 * bundled after a single dash, set fields. Everything else is collected as a positional argument,
 * and combinations are checked only at the end. Errors come back as text and success as nullopt. A
 * mistyped long option gets a suggestion from Nearest, which ranks the long option names by the
 * Levenshtein distance that EditDistance computes. The remaining helpers map "-" to the standard
 * streams, read a port number out of text like "3" or "COM3", and return the help text.
 */
#include "cli/options.hpp"

#include <algorithm>

#include "base/settings.hpp"
#include "cli/cli.hpp"

namespace krt::cli {

namespace {

// Short options that take no value.
bool ShortFlag(char letter, Options& options) {
  // Any letter not listed returns false, and Parse reports it as unknown. 'p' is not here because
  // it takes a value, and Parse handles it before it calls this.
  switch (letter) {
    case 'h':
      options.help = true;
      return true;
    case 'V':
      options.version = true;
      return true;
    case 'f':
      options.force = true;
      return true;
    case 'q':
      options.quiet = true;
      return true;
    case 'v':
      options.verbose = true;
      return true;
    default:
      return false;
  }
}

// Also used alone as the whole error when --encoding is the last argument and has no value to
// read.
constexpr const char* kEncodingValues = "--encoding takes sjis or utf-8";

// options.encoding takes the lookup's result even when it is empty, and the error then quotes the
// rejected text, for example "--encoding takes sjis or utf-8, not 'latin1'". When --encoding is
// given more than once, the last valid one wins.
std::optional<std::string> SetEncoding(std::string_view value, Options& options) {
  options.encoding = CsvEncodingByName(value);
  if (!options.encoding) return std::string(kEncodingValues) + ", not '" + std::string(value) + "'";
  return std::nullopt;
}

// Empty text is not all digits, so "" and a bare "COM" are rejected. Signs, spaces and hex digits
// also fail.
bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Levenshtein distance.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  // Keeps a single DP row: after outer step i, row[j] is the distance between the first i
  // characters of a and the first j characters of b.
  std::vector<std::size_t> row(b.size() + 1);
  // The row for an empty a: reaching j characters of b takes j insertions.
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // diagonal holds the previous row's value at j-1, which is needed for the substitution case
    // before row[j-1] is overwritten. row[0] becomes i deletions.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      // This is the minimum of a deletion (above + 1), an insertion (left + 1), and a match or
      // substitution (diagonal + 0 or 1). For example, "--forse" against "--force" gives 1.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  // The last cell compares all of a with all of b.
  return row[b.size()];
}

// Every long option, for the suggestion after a mistyped one.
constexpr std::string_view kLongOptions[] = {"--help",   "--version",           "--force",     "--quiet",   "--verbose",
                                             "--verify", "--no-verify",         "--no-backup", "--dry-run", "--json",
                                             "--csv",    "--allow-other-model", "--port",      "--encoding"};

// Only the name before any '=' is compared, so "--prot=3" is matched as "--prot". The swapped
// letters are two substitutions away from "--port", so the message ends "(did you mean --port?)".
// Without '=', find returns npos and the whole argument is kept.
std::string UnknownOption(const std::string& arg) {
  const std::string name = arg.substr(0, arg.find('='));
  const std::string near = Nearest(name, kLongOptions);
  return "unknown option " + arg + (near.empty() ? "" : " (did you mean " + near + "?)");
}

}  // namespace

// bestDistance starts at 3, so only candidates 0 to 2 edits away are accepted. The strict
// comparison keeps the first of several candidates that tie. Requiring the distance to be less
// than word.size() stops a short word from being "near" almost anything.
std::string Nearest(std::string_view word, std::span<const std::string_view> candidates) {
  std::string best;
  std::size_t bestDistance = 3;
  for (std::string_view candidate : candidates) {
    const std::size_t distance = EditDistance(word, candidate);
    if (distance < bestDistance && distance < word.size()) {
      bestDistance = distance;
      best = candidate;
    }
  }
  return best;
}

// Fields are only set, never reset, so options keeps whatever it held before the call. Parse stops
// at the first error, leaving the earlier fields set.
std::optional<std::string> Parse(const std::vector<std::string>& args, Options& options) {
  bool optionsEnded = false;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // "-" alone is shorter than 2 characters, so it stays positional, which is how it can name a
    // standard stream. After "--", every argument is positional, even one that starts with a dash.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--force") {
      options.force = true;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--verify") {
      options.verify = true;
    } else if (arg == "--no-verify") {
      options.no_verify = true;
    } else if (arg == "--no-backup") {
      options.no_backup = true;
    } else if (arg == "--dry-run") {
      options.dry_run = true;
    } else if (arg == "--allow-other-model") {
      options.allow_other_model = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--csv") {
      options.csv = true;
    } else if (arg == "--port") {
      // The next argument is taken as the port even if it starts with a dash, and ++i skips it in
      // the loop.
      if (i + 1 >= args.size()) return "--port needs a port number or a device path";
      options.port = args[++i];
    } else if (arg.rfind("--port=", 0) == 0) {
      options.port = arg.substr(7);
    } else if (arg == "--encoding") {
      if (i + 1 >= args.size()) return std::string(kEncodingValues);
      if (auto error = SetEncoding(args[++i], options)) return error;
    } else if (arg.rfind("--encoding=", 0) == 0) {
      if (auto error = SetEncoding(arg.substr(11), options)) return error;
    } else if (arg[1] == '-') {
      return UnknownOption(arg);
    } else {
      // Each letter of a bundle is a flag until 'p'. Its value is the rest of the bundle, or else
      // the next argument. For example, "-fp5" sets force, then finds 'p' at k = 2 with "5" after
      // it. break ends the bundle because the rest was consumed as the value.
      for (std::size_t k = 1; k < arg.size(); ++k) {
        if (arg[k] == 'p') {
          if (k + 1 < arg.size()) {
            options.port = arg.substr(k + 1);
          } else if (i + 1 < args.size()) {
            options.port = args[++i];
          } else {
            return "--port needs a port number or a device path";
          }
          break;
        }
        // The error names the letter and the whole bundle, for example "unknown option -x in -fx".
        if (!ShortFlag(arg[k], options)) return "unknown option -" + std::string(1, arg[k]) + " in " + arg;
      }
    }
  }
  // These checks run after every argument has been read, so "-q ... -v" and "-v ... -q" are
  // refused alike.
  if (options.quiet && options.verbose) return "-q and -v do not go together";
  // This catches an empty value from "--port=", from "-p" followed by an empty argument, or from
  // "--port" followed by "".
  if (options.port && options.port->empty()) return "--port needs a port number or a device path";
  // The first positional argument is the command and the rest are its arguments. With none,
  // command and arguments keep their earlier values.
  if (!positional.empty()) {
    options.command = positional.front();
    options.arguments.assign(positional.begin() + 1, positional.end());
  }
  return std::nullopt;
}

// Only the exact argument "-" is mapped, so "./-" still names a file.
std::string OutputPath(const std::string& argument) {
  return argument == kStandardStream ? "/dev/stdout" : argument;
}
std::string InputPath(const std::string& argument) {
  return argument == kStandardStream ? "/dev/stdin" : argument;
}

// The "com" prefix is matched letter by letter in any case, and only when something follows it.
// For example, "COM3" gives 3 and "com12" gives 12, while "ttyUSB0" is not all digits and gives
// nothing.
std::optional<int> PortNumberText(std::string_view text) {
  if (text.size() > 3 && (text[0] == 'c' || text[0] == 'C') && (text[1] == 'o' || text[1] == 'O') &&
      (text[2] == 'm' || text[2] == 'M')) {
    text.remove_prefix(3);
  }
  if (!AllDigits(text)) return std::nullopt;
  // A digit string that ParseInt32 does not accept still yields a value, 0, rather than nothing.
  return ParseInt32(text).value_or(0);
}

// The option list here mirrors what Parse accepts, including the bundling rule "-fp5 is -f -p 5"
// carried out by the short-option loop.
std::string HelpText() {
  return R"(Usage: krtcfg-cli [--port N|PATH] COMMAND [ARGUMENTS] [OPTIONS]

Moves configurations between KRT/RT panel controllers, parameter files (.cfg)
and CSV listings, and uploads the short-trend memory.

Commands:
  upload OUT.cfg          Upload the device's configuration and write it to OUT.cfg.
                            krtcfg-cli upload plant-a.cfg
                            krtcfg-cli --port /dev/ttyUSB0 upload plant-a.cfg
  download IN.cfg         Read IN.cfg and download it into the device, which keeps
                          its own header and communication settings. The device's
                          previous configuration is kept as a backup first
                          (Backup: PATH), and the device is read back afterwards:
                          a listed setting that differs fails the download.
                          A file of another model than the device's is refused.
                            krtcfg-cli download plant-a.cfg
                            krtcfg-cli --port 3 download plant-a.cfg --dry-run
                            krtcfg-cli download ~/.local/share/krtcfg/backups/KRT610_20260313_091502.cfg
  backups                 List the backups downloads made, newest first: time,
                          model, path. Undo a download by downloading its backup.
                            krtcfg-cli backups
                            krtcfg-cli backups --json
  info SOURCE             Show model, format version, LCD version and stored size
                          of a .cfg file, - (standard input) or device.
                            krtcfg-cli info plant-a.cfg
                            krtcfg-cli --port 3 info device
                            krtcfg-cli info plant-a.cfg --json
  ports                   List COM1 to COM20 with the ports present and the device
                          each number stands for.
                            krtcfg-cli ports
                            krtcfg-cli ports --json
  set-port N              Make COMN the port used when --port is not given.
                            krtcfg-cli set-port 3
  export IN.cfg OUT.csv   Write the configuration listing of IN.cfg as CSV.
                            krtcfg-cli export plant-a.cfg plant-a.csv
                            krtcfg-cli export plant-a.cfg plant-a.csv --encoding utf-8
  trend [OUT.csv]         Upload the short trend and write it as CSV; without
                          OUT.csv the file is named after its oldest sample
                          (for example 20120307_143826.csv) in the current folder.
                            krtcfg-cli trend
                            krtcfg-cli --port 2 trend line-2.csv
  show SOURCE             Print the configuration as a table: group, item, data.
                          SOURCE is a .cfg file, - (standard input) or device
                          (an upload from the port; ./device for a file so named).
                          --json prints the rows as JSON, --csv the CSV listing.
                            krtcfg-cli show plant-a.cfg
                            krtcfg-cli --port 3 show device --json
  diff OLD NEW            Compare two configurations row by row, one line per
                          difference, Group / Item: old -> new, with (none) for a
                          row one side lacks, the count of bytes of settings the
                          listing shows alike, then the count of bytes that
                          differ outside the listing. Each is a .cfg file, - or
                          device. Exit status 0 when equal, 1 when different.
                            krtcfg-cli diff backup.cfg plant-a.cfg
                            krtcfg-cli --port 3 diff device plant-a.cfg --json

Options:
  -p, --port N|PATH   Port number (3, COM3 or com3: through the port map) or
                      device path (/dev/ttyUSB0, or ttyUSB0 for short). Without
                      it the port chosen with set-port is used (COM1 at first).
  -f, --force         Replace an existing output file (upload, export, trend).
                      OUT may be - for standard output; IN may be - for
                      standard input (info, export, download).
      --dry-run       download: upload and merge, then print what would change
                      as diff does (exit status 0 or 1); nothing is sent and
                      no backup is made.
      --no-backup     download: keep no backup of the device's configuration.
      --no-verify     download: do not read the device back afterwards.
      --verify        download: read back and compare (the default).
      --allow-other-model
                      download: download a file of another model than the
                      device's (the device's model decides what is merged).
      --csv           show: the CSV listing (Shift-JIS, CR LF) as export writes it.
      --encoding sjis|utf-8
                      export, trend: the CSV file's character set. sjis
                      (Shift-JIS, the default) as the device's own software
                      writes it; utf-8 writes the same text in UTF-8 after a
                      byte-order mark, for spreadsheets outside Japan.
      --json          One JSON object on standard output: what the command did
                      (files written, model, format and LCD version, the verify
                      result; on failure the message, reason and exit code).
                      Standard error keeps the human text.
  -q, --quiet         Say nothing but failures.
  -v, --verbose       Also name the port used.
  -h, --help          Show this help.
  -V, --version       Show the version.

Short options combine: -fp5 is -f -p 5.

Port numbers: on-board ports /dev/ttySk are COM(k+1); any other serial device
gets the lowest free number the first time it is seen and keeps it across
replugging (by its /dev/serial/by-id name). The assignments are kept in the
[PortMap] section of the settings file, where a number may also be mapped to
any path by hand, for example COM9=/tmp/krtcfg-sim.

Backups: $XDG_DATA_HOME/krtcfg/backups, or ~/.local/share/krtcfg/backups,
named MODEL_YYYYMMDD_HHMMSS.cfg (-2, -3, ... within one second).

Exit status: 0 success, 1 diff found differences (download --dry-run too),
64 usage, 65 data refused (also another model), 66 input file missing or
unreadable, 69 port cannot be opened, 73 output or backup cannot be created,
74 writing failed, 75 communication failed, 76 the device reported an error or
holds other settings than were sent, 130 cancelled (Ctrl-C), 143 ended by
SIGTERM.
)";
}

}  // namespace krt::cli
