#pragma once
// Backups of a device's configuration, kept before a download overwrites
// it: one parameter file per download, named after the model and the local
// time, never replaced.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/atomic_file.hpp"
#include "base/bytes.hpp"

namespace krt {

// Backup results.
inline constexpr int kBackupOk = 0;
inline constexpr int kBackupNoFolder = -1;     // the folder is not there and cannot be made
inline constexpr int kBackupWriteFailed = -2;  // the file could not be written
inline constexpr int kBackupNoName = -3;       // every name of that second is taken
inline constexpr int kBackupUnreadable = -4;   // the folder is there but cannot be read

// More backups than this in one second are refused rather than searched for.
inline constexpr int kMaxBackupsPerSecond = 999;

// $XDG_DATA_HOME/krtcfg/backups, or $HOME/.local/share/krtcfg/backups when
// XDG_DATA_HOME is unset, empty or not absolute. A null or empty home gives
// a relative folder, which DefaultBackupFolder never asks for.
std::string BackupFolder(const char* xdgDataHome, const char* home);
// The same, from the environment, with the user's home folder even where
// HOME is unset; call it on the program's main thread.
std::string DefaultBackupFolder();

// MODEL_YYYYMMDD_HHMMSS.cfg; sequence 2 and on append -2, -3, ...
std::string BackupFileName(std::string_view model, const std::tm& localTime, int sequence);

// Writes `image` to a new file in `folder` (made when missing), named for
// `model` and `localTime`; `path` receives its path. Why a failure happened
// goes to `problem`.
int WriteBackup(const std::string& folder, std::string_view model, const std::tm& localTime, ByteView image,
                std::string& path, FileProblem& problem, FileSystem& files = SystemFileSystem());

// As above, named for `when` in local time.
int WriteBackupAt(const std::string& folder, std::string_view model, std::time_t when, ByteView image,
                  std::string& path, FileProblem& problem, FileSystem& files = SystemFileSystem());

struct BackupEntry {
  std::string path;
  std::string model;
  std::string time;  // YYYY-MM-DD HH:MM:SS, local time
  int sequence = 1;
};

// The backups in `folder`, newest first, into `entries`; files not named as
// backups are left out. kBackupOk, also with none when the folder is missing,
// or kBackupUnreadable with the reason in `problem`.
int ListBackups(const std::string& folder, std::vector<BackupEntry>& entries, FileProblem& problem);

// The parts of a backup's file name: a model of the tool's, a date and time
// that can be; nothing for another name.
std::optional<BackupEntry> ParseBackupName(std::string_view name);

}  // namespace krt
