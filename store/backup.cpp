/*
 * Writes, names and lists configuration backups in a per-user folder. WriteBackup makes the
 * folder, then tries names from BackupFileName with a growing sequence number until one is new.
 * ParseBackupName accepts only names of that shape with a known model and a real calendar time.
 * ListBackups uses it to gather the folder's backups newest first, and errors come back as a
 * result code plus a FileProblem.
 */
#include "store/backup.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <tuple>

#include "base/model_table.hpp"
#include "base/settings.hpp"

namespace krt {

namespace {

constexpr std::string_view kSubFolder = "krtcfg/backups";
constexpr std::string_view kExtension = ".cfg";
// _YYYYMMDD_HHMMSS
constexpr std::size_t kStampLength = 16;

// True only for a non-empty run of ASCII digits, so the std::stoi calls below never see signs or
// spaces.
bool Digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string BackupFolder(const char* xdgDataHome, const char* home) {
  // A relative XDG_DATA_HOME is ignored; without a usable HOME the path falls back to a relative
  // .local/share.
  if (xdgDataHome != nullptr && xdgDataHome[0] == '/') return JoinedPath(xdgDataHome, kSubFolder);
  const std::string base = home != nullptr && home[0] != '\0' ? JoinedPath(home, ".local/share") : ".local/share";
  return JoinedPath(base, kSubFolder);
}

std::string DefaultBackupFolder() {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the programs set their environment only at start-up, before any thread
  return BackupFolder(std::getenv("XDG_DATA_HOME"), HomeFolder().c_str());
}

std::string BackupFileName(std::string_view model, const std::tm& localTime, int sequence) {
  char stamp[80] = {};  // room for any int the fields may hold
  // Produces _YYYYMMDD_HHMMSS from the broken-down time; a failed format yields an empty name.
  if (std::snprintf(stamp, sizeof stamp, "_%04d%02d%02d_%02d%02d%02d", localTime.tm_year + 1900, localTime.tm_mon + 1,
                    localTime.tm_mday, localTime.tm_hour, localTime.tm_min, localTime.tm_sec) < 0)
    return {};
  std::string name = std::string(model) + stamp;
  // Sequence 1 gets no suffix and later ones get -2, -3 and so on, which ParseBackupName mirrors
  // by refusing a suffix below 2.
  if (sequence > 1) name += "-" + std::to_string(sequence);
  return name + std::string(kExtension);
}

int WriteBackup(const std::string& folder, std::string_view model, const std::tm& localTime, ByteView image,
                std::string& path, FileProblem& problem, FileSystem& files) {
  problem = {};
  // Each folder on the way is checked as it is entered, so the backup lands where the path says or nowhere.
  std::string checked;
  if (MakeFolders(folder, checked, problem, files) != kFileOk) {
    if (problem.note.empty()) problem.note = "the backup folder cannot be made";
    return kBackupNoFolder;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(image.data()), image.size());
  FileWriteOptions keep;
  keep.replace = false;
  keep.new_file_only = true;  // a link, pipe or device under the name is a taken name
  // Only a name that already exists moves on to the next sequence number; any other failure ends
  // the attempt.
  for (int sequence = 1; sequence <= kMaxBackupsPerSecond; ++sequence) {
    const std::string candidate = JoinedPath(checked, BackupFileName(model, localTime, sequence));
    const int written = WriteFileAtomically(candidate, bytes, files, keep, &problem);
    if (written == kFileOk) {
      path = candidate;
      problem = {};
      return kBackupOk;
    }
    // A name taken meanwhile keeps the data beside it; that copy is not the backup.
    if (!problem.kept.empty()) files.Unlink(problem.kept.c_str());
    if (written != kFileExists) return kBackupWriteFailed;
  }
  problem = {folder, EEXIST, "every backup name of this second is taken", {}};
  return kBackupNoName;
}

int WriteBackupAt(const std::string& folder, std::string_view model, std::time_t when, ByteView image,
                  std::string& path, FileProblem& problem, FileSystem& files) {
  std::tm local{};
  // Converts in the local time zone, so file names show local clock time.
  localtime_r(&when, &local);
  return WriteBackup(folder, model, local, image, path, problem, files);
}

std::optional<BackupEntry> ParseBackupName(std::string_view name) {
  if (name.size() <= kExtension.size() || name.substr(name.size() - kExtension.size()) != kExtension) return {};
  name.remove_suffix(kExtension.size());
  int sequence = 1;
  if (const std::size_t dash = name.rfind('-'); dash != std::string_view::npos && dash + 1 < name.size()) {
    const std::string_view number = name.substr(dash + 1);
    // A suffix counts only with one to three digits and a full stamp's length before its dash;
    // otherwise the dash stays in the name and the stamp check decides. A suffix of -1 or -01 is
    // refused.
    if (Digits(number) && number.size() <= 3 && name.size() - dash - 1 == number.size() && dash >= kStampLength) {
      sequence = std::stoi(std::string(number));
      if (sequence < 2) return {};
      name = name.substr(0, dash);
    }
  }
  // Requires at least one character of model before the stamp.
  if (name.size() <= kStampLength) return {};
  const std::string_view stamp = name.substr(name.size() - kStampLength);
  // By index, 0 and 9 are underscores, 1..8 the date and 10..15 the time.
  if (stamp[0] != '_' || stamp[9] != '_' || !Digits(stamp.substr(1, 8)) || !Digits(stamp.substr(10, 6))) return {};
  BackupEntry entry;
  entry.model = std::string(name.substr(0, name.size() - kStampLength));
  if (models::ByNameIgnoringCase(entry.model) == nullptr) return {};
  const auto field = [&stamp](std::size_t at, std::size_t width) {
    return std::stoi(std::string(stamp.substr(at, width)));
  };
  // A time a clock can show (60 for a leap second).
  const int year = field(1, 4);
  const int month = field(5, 2);
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return {};
  const int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  // The day is checked against the month length, so day 29 of month 2 passes only in a leap year.
  if (field(7, 2) < 1 || field(7, 2) > days || field(10, 2) > 23 || field(12, 2) > 59 || field(14, 2) > 60) return {};
  entry.sequence = sequence;
  const std::string s(stamp);
  // Zero-padded fields in year-to-second order make this text sort like the time itself, which
  // ListBackups relies on.
  entry.time = s.substr(1, 4) + "-" + s.substr(5, 2) + "-" + s.substr(7, 2) + " " + s.substr(10, 2) + ":" +
               s.substr(12, 2) + ":" + s.substr(14, 2);
  return entry;
}

int ListBackups(const std::string& folder, std::vector<BackupEntry>& entries, FileProblem& problem) {
  entries.clear();
  problem = {};
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  // No folder yet: no download has made a backup.
  if (ec == std::errc::no_such_file_or_directory) return kBackupOk;
  for (std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    // Entries that are not regular files after following links, or whose status cannot be read,
    // are skipped.
    if (!it->is_regular_file(kind)) continue;
    std::optional<BackupEntry> entry = ParseBackupName(it->path().filename().string());
    if (!entry) continue;
    entry->path = it->path().string();
    entries.push_back(std::move(*entry));
  }
  if (ec) {
    // A read error part way through drops what was gathered, so no partial list is returned.
    entries.clear();
    problem = {folder, ec.value(), "the backup folder cannot be read", {}};
    return kBackupUnreadable;
  }
  // Newest first; equal times put the higher sequence first, then model names in descending order.
  std::sort(entries.begin(), entries.end(), [](const BackupEntry& a, const BackupEntry& b) {
    return std::tie(a.time, a.sequence, a.model) > std::tie(b.time, b.sequence, b.model);
  });
  return kBackupOk;
}

}  // namespace krt
