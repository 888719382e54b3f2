/*
 * Tests the backup store. It checks how the backup folder is chosen from an XDG data directory and
 * a home directory, and how file names are built from model, date, time and a sequence number.
 * WriteBackup must never replace or write through an existing name of any kind: it moves on to the
 * next sequence number and reports failures with a path and errno in FileProblem. ListBackups must
 * return only well-formed, real backup files, newest first.
 */
#include "store/backup.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"

namespace krt {
namespace {

using test::ReadWholeFile;
using test::TempDir;
using test::WriteWholeFile;

// Builds a std::tm from calendar values: tm_year counts from 1900 and tm_mon from 0, and every
// other field stays zero. For example, At(2012, 3, 7, ...) sets tm_year 112 and tm_mon 2.
std::tm At(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// An absolute XDG value is used with any trailing slash dropped. A null, empty or relative one
// falls back to HOME/.local/share, and with neither set the result is a relative path.
TEST(Backup, FolderFromTheEnvironment) {
  struct Case {
    const char* xdg;
    const char* home;
    std::string folder;
  };
  const Case cases[] = {
      {"/data", "/home/u", "/data/krtcfg/backups"},
      {"/data/", "/home/u", "/data/krtcfg/backups"},
      {nullptr, "/home/u", "/home/u/.local/share/krtcfg/backups"},
      {"", "/home/u", "/home/u/.local/share/krtcfg/backups"},
      {"relative", "/home/u", "/home/u/.local/share/krtcfg/backups"},
      {nullptr, nullptr, ".local/share/krtcfg/backups"},
  };
  for (const Case& c : cases) EXPECT_EQ(BackupFolder(c.xdg, c.home), c.folder);
}

// Sequence 1 has no suffix; 2 and above add "-n" before ".cfg".
TEST(Backup, NamesAreModelDateAndTimeThenACount) {
  const std::tm t = At(2012, 3, 7, 4, 38, 6);
  EXPECT_EQ(BackupFileName("KRT610", t, 1), "KRT610_20120307_043806.cfg");
  EXPECT_EQ(BackupFileName("RT610X", t, 2), "RT610X_20120307_043806-2.cfg");
  EXPECT_EQ(BackupFileName("RT610X", t, 12), "RT610X_20120307_043806-12.cfg");
}

// Three writes in the same second must end up as the plain name, then -2, then -3. The missing
// folders a/b are created on the first write.
TEST(Backup, TwiceInOneSecondKeepsBothAndReplacesNothing) {
  TempDir dir;
  const std::string folder = dir.File("a/b/backups");  // made when missing
  const std::tm t = At(2026, 12, 13, 9, 15, 2);
  const Bytes first = {0x49, 0x96, 0x02, 0xD2, 1};
  const Bytes second = {0x49, 0x96, 0x02, 0xD2, 2};
  const Bytes third = {0x49, 0x96, 0x02, 0xD2, 3};
  std::string path1, path2, path3;
  FileProblem problem;
  ASSERT_EQ(WriteBackup(folder, "KRT610", t, first, path1, problem), kBackupOk) << DescribeFileProblem(problem);
  ASSERT_EQ(WriteBackup(folder, "KRT610", t, second, path2, problem), kBackupOk);
  ASSERT_EQ(WriteBackup(folder, "KRT610", t, third, path3, problem), kBackupOk);
  EXPECT_EQ(path1, folder + "/KRT610_20261213_091502.cfg");
  EXPECT_EQ(path2, folder + "/KRT610_20261213_091502-2.cfg");
  EXPECT_EQ(path3, folder + "/KRT610_20261213_091502-3.cfg");
  EXPECT_EQ(ReadWholeFile(path1), std::string("\x49\x96\x02\xD2\x01", 5));
  EXPECT_EQ(ReadWholeFile(path2), std::string("\x49\x96\x02\xD2\x02", 5));
  EXPECT_EQ(ReadWholeFile(path3), std::string("\x49\x96\x02\xD2\x03", 5));
  // Nothing else is left in the folder (no temporary files).
  std::size_t files = 0;
  // Counting the entries finds files left behind, such as temporary files of a write-then-rename.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 3u);
}

// Names 1 to 4 are taken by non-regular entries, so the write must land on sequence 5.
// symlink_status checks the final path itself rather than what it points to.
TEST(Backup, ANameTakenInAnyFormIsSkippedAndNothingIsWrittenThroughIt) {
  TempDir dir;
  const std::string folder = dir.Path().string();
  const std::tm t = At(2026, 12, 13, 9, 58, 25);
  const auto name = [&](int sequence) { return folder + "/" + BackupFileName("KRT610", t, sequence); };
  // A link to a device, a link to nowhere, a link to a file, and a pipe
  // whose reader is this test (so a write into it would not block).
  std::filesystem::create_symlink("/dev/null", name(1));
  std::filesystem::create_symlink(dir.File("nowhere.cfg"), name(2));
  WriteWholeFile(dir.File("other.txt"), "keep");
  std::filesystem::create_symlink(dir.File("other.txt"), name(3));
  ASSERT_EQ(::mkfifo(name(4).c_str(), 0600), 0);
  // The read end is opened non-blocking, so this open does not wait for a writer. Because a reader
  // exists, an open for writing by WriteBackup would not block either.
  const int reader = ::open(name(4).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);

  std::string path;
  FileProblem problem;
  ASSERT_EQ(WriteBackup(folder, "KRT610", t, Bytes{0x49, 0x96, 7}, path, problem), kBackupOk)
      << DescribeFileProblem(problem);
  EXPECT_EQ(path, name(5));
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
  EXPECT_EQ(ReadWholeFile(path), std::string("\x49\x96\x07", 3));
  // The dangling link's target must not have been created through the link.
  EXPECT_FALSE(std::filesystem::exists(dir.File("nowhere.cfg")));
  EXPECT_EQ(ReadWholeFile(dir.File("other.txt")), "keep");
  char byte = 0;
  EXPECT_EQ(::read(reader, &byte, 1), 0);  // nothing went into the pipe
  ::close(reader);
}

// The folder path runs through a regular file, so it cannot be made and fails with ENOTDIR. path
// stays empty, and problem names the folder that failed.
TEST(Backup, AFolderThatCannotBeMadeIsAFailureWithItsReason) {
  TempDir dir;
  WriteWholeFile(dir.File("file"), "x");
  std::string path;
  FileProblem problem;
  EXPECT_EQ(WriteBackup(dir.File("file/backups"), "KRT610", At(2026, 1, 2, 3, 4, 5), Bytes{1, 2}, path, problem),
            kBackupNoFolder);
  EXPECT_TRUE(path.empty());
  EXPECT_EQ(problem.path, dir.File("file/backups"));
  EXPECT_EQ(problem.error, ENOTDIR);
}

// Only names of the form MODEL_YYYYMMDD_HHMMSS[-n].cfg with a known model and a real clock time
// are listed. Month 13, day 99, hour 24 and 29 February 2026 (not a leap year) are all refused, as
// are other extensions, hidden names and directories. The order is newest time first, then higher
// sequence first.
TEST(Backup, ListedNewestFirstAndOtherFilesLeftOut) {
  TempDir dir;
  const std::string folder = dir.Path().string();
  for (const char* name : {"KRT610_20260101_120000.cfg", "RT610X_20261213_091502.cfg", "KRT610_20261213_091502-2.cfg",
                           "KRT610_20261213_091502-10.cfg", "notes.txt", "KRT610_2026_1.cfg", "x_20261213_091502.csv",
                           // No time a clock shows, no model of the tool's, a hidden file.
                           "RT610X_20261399_996199.cfg", "RT610X_20261301_120000.cfg", "RT610X_20261201_240000.cfg",
                           "RT610X_20260229_120000.cfg", "_x_20261213_091502.cfg", ".hidden_20261213_091502.cfg"}) {
    WriteWholeFile(dir.File(name), "x");
  }
  std::filesystem::create_directory(dir.File("KRT610_20261213_101010.cfg"));  // a folder so named
  std::vector<BackupEntry> list;
  FileProblem problem;
  ASSERT_EQ(ListBackups(folder, list, problem), kBackupOk);
  ASSERT_EQ(list.size(), 4u);
  // -10 coming before -2 shows the sequence is compared as a number; a text comparison would sort
  // "-10" below "-2".
  EXPECT_EQ(list[0].path, dir.File("KRT610_20261213_091502-10.cfg"));
  EXPECT_EQ(list[0].sequence, 10);
  EXPECT_EQ(list[1].path, dir.File("KRT610_20261213_091502-2.cfg"));
  EXPECT_EQ(list[2].path, dir.File("RT610X_20261213_091502.cfg"));
  EXPECT_EQ(list[2].model, "RT610X");
  // The time is given back as "YYYY-MM-DD HH:MM:SS" taken from the file name.
  EXPECT_EQ(list[2].time, "2026-12-13 09:15:02");
  EXPECT_EQ(list[3].time, "2026-01-01 12:00:00");

  // No folder yet is no backup yet; a folder that cannot be read says why.
  EXPECT_EQ(ListBackups(dir.File("missing"), list, problem), kBackupOk);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(ListBackups(dir.File("notes.txt"), list, problem), kBackupUnreadable);
  EXPECT_EQ(problem.path, dir.File("notes.txt"));
  EXPECT_EQ(problem.error, ENOTDIR);
}

}  // namespace
}  // namespace krt
