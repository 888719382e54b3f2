// The file writer on the paths people really give it: long names, links,
// device nodes, pipes, names taken while writing, killed writers.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/atomic_file.hpp"
#include "support/fd.hpp"
#include "support/temp_dir.hpp"

namespace krt {
namespace {

using test::Fd;
using test::FolderNames;
using test::ReadWholeFile;
using test::TempDir;
using test::WriteWholeFile;

// The first field of FileWriteOptions is whether to replace, as the dangling-link test's trace
// shows. False makes an existing target kFileExists, with the details in problem.
int WriteNoReplace(const std::string& path, std::string_view contents, FileProblem& problem,
                   FileSystem& files = SystemFileSystem()) {
  return WriteFileAtomically(path, contents, files, FileWriteOptions{false}, &problem);
}

TEST(RealFiles, NamesUpToTheLongestAllowedAreWritten) {
  // The lengths go up to 255, the usual limit for one name on Linux file systems. Creating and
  // then replacing must both succeed and leave exactly one entry.
  for (const std::size_t length : {std::size_t{242}, std::size_t{250}, std::size_t{255}}) {
    SCOPED_TRACE(length);
    TempDir dir;
    // Length-4 letters plus ".csv" make a name of exactly length characters.
    const std::string path = dir.File(std::string(length - 4, 'n') + ".csv");
    EXPECT_EQ(WriteFileAtomically(path, std::string_view("new")), kFileOk);
    EXPECT_EQ(ReadWholeFile(path), "new");
    EXPECT_EQ(WriteFileAtomically(path, std::string_view("newer")), kFileOk);  // and replaced
    EXPECT_EQ(ReadWholeFile(path), "newer");
    EXPECT_EQ(FolderNames(dir.Path()).size(), 1u);
  }
}

TEST(RealFiles, AFailureNamesThePathAndTheSystemsReason) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string path;
    int error;
  };
  // 256 is one character past that limit.
  const Case cases[] = {
      {"name too long", dir.File(std::string(256, 'n')), ENAMETOOLONG},
      {"folder missing", dir.File("missing/out.cfg"), ENOENT},
      {"a folder", dir.Path().string(), EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileProblem problem;
    EXPECT_EQ(WriteFileAtomically(c.path, std::string_view("x"), SystemFileSystem(), {}, &problem), kFileCannotCreate);
    EXPECT_EQ(problem.error, c.error);
    // rfind at position 0 checks that the description starts with "path: reason"; more text may
    // follow it.
    EXPECT_EQ(DescribeFileProblem(problem).rfind(c.path + ": " + std::strerror(c.error), 0), 0u)
        << DescribeFileProblem(problem);
  }
}

TEST(RealFiles, ADanglingLinkGetsTheFileItNamesAndALoopIsRefused) {
  TempDir dir;
  // A relative link target resolves from the link's folder, so dangling.cfg names made.cfg beside
  // it.
  std::filesystem::create_symlink("made.cfg", dir.Path() / "dangling.cfg");
  std::filesystem::create_symlink(dir.Path() / "missing" / "x.cfg", dir.Path() / "nowhere.cfg");
  std::filesystem::create_symlink("loop-b.cfg", dir.Path() / "loop-a.cfg");
  std::filesystem::create_symlink("loop-a.cfg", dir.Path() / "loop-b.cfg");
  // Whether or not replacing is allowed, a dangling link gets its target created. A link into a
  // missing folder and a loop each fail with the system's reason.
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "--force" : "no --force");
    // The first pass creates made.cfg, so it is removed at each start to keep the link dangling.
    std::filesystem::remove(dir.Path() / "made.cfg");
    FileProblem problem;
    const FileWriteOptions options{replace};
    EXPECT_EQ(WriteFileAtomically(dir.File("dangling.cfg"), "new", SystemFileSystem(), options, &problem), kFileOk);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / "dangling.cfg"));
    EXPECT_EQ(ReadWholeFile(dir.File("made.cfg")), "new");

    EXPECT_EQ(WriteFileAtomically(dir.File("nowhere.cfg"), "new", SystemFileSystem(), options, &problem),
              kFileCannotCreate);
    EXPECT_EQ(problem.error, ENOENT);
    EXPECT_EQ(WriteFileAtomically(dir.File("loop-a.cfg"), "new", SystemFileSystem(), options, &problem),
              kFileCannotCreate);
    EXPECT_EQ(problem.error, ELOOP);
    // None of the writes may turn a link into a regular file.
    for (const char* name : {"dangling.cfg", "nowhere.cfg", "loop-a.cfg", "loop-b.cfg"}) {
      EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / name)) << name;
    }
  }
}

TEST(RealFiles, PipesAndDeviceNodesAreWrittenInPlace) {
  TempDir dir;
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // O_NONBLOCK lets a read-only open of a FIFO return before any writer exists. Holding this
  // reader open lets the writer's open succeed, and its data waits in the pipe.
  Fd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_GE(reader.get(), 0);
  EXPECT_EQ(WriteFileAtomically(fifo, std::string_view("through the pipe")), kFileOk);
  char buffer[64] = {};
  // 16 is the length of the text written, so all of it was in the pipe for one read.
  EXPECT_EQ(::read(reader.get(), buffer, sizeof buffer), 16);
  EXPECT_EQ(std::string(buffer), "through the pipe");
  struct stat info {};
  ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
  // lstat shows the pipe is still a FIFO and was not replaced by a regular file.
  EXPECT_TRUE(S_ISFIFO(info.st_mode));

  // Copies of /dev/null and /dev/full (making device nodes needs root).
  const std::string null = dir.File("null");
  const std::string full = dir.File("full");
  if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
      ::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
    GTEST_SKIP() << "device nodes cannot be made here: " << std::strerror(errno);
  }
  // Making a node can succeed on a file system mounted nodev, where opening it then fails; this
  // probe tells the two cases apart.
  const int probe = ::open(null.c_str(), O_WRONLY | O_CLOEXEC);
  if (probe < 0) GTEST_SKIP() << "device nodes cannot be opened in " << dir.Path() << " (nodev)";
  ::close(probe);
  EXPECT_EQ(WriteFileAtomically(null, std::string_view("gone")), kFileOk);
  FileProblem problem;
  // Every write to the /dev/full copy fails with ENOSPC, which comes back as kFileWriteFailed
  // carrying that error.
  EXPECT_EQ(WriteFileAtomically(full, std::string_view("no room"), SystemFileSystem(), {}, &problem), kFileWriteFailed);
  EXPECT_EQ(problem.error, ENOSPC);
  for (const std::string& node : {null, full}) {
    ASSERT_EQ(::lstat(node.c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode)) << node;
  }
  // Only the three nodes remain, so no temporary was left next to any of them.
  EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"full", "null", "pipe"}));
}

// Another program creates the file just before our data is complete.
class RacingFileSystem : public FileSystem {
 public:
  explicit RacingFileSystem(std::string path) : path_(std::move(path)) {}
  // The first fsync writes the target itself, as another program creating it mid-write would.
  // done_ keeps later fsyncs from writing it again.
  int Fsync(int fd) override {
    if (!done_) WriteWholeFile(path_, "theirs");
    done_ = true;
    return FileSystem::Fsync(fd);
  }

 private:
  std::string path_;
  bool done_ = false;
};

TEST(RealFiles, WithoutReplacingAFileThatAppearsMeanwhileIsKeptAndSoAreOurData) {
  TempDir dir;
  const std::string path = dir.File("plant-a.cfg");
  RacingFileSystem racing(path);
  FileProblem problem;
  // Without replacing, a target that appeared meanwhile is kept. Our data survives under the
  // target's name plus ".new", and problem.kept reports that name.
  EXPECT_EQ(WriteNoReplace(path, "ours", problem, racing), kFileExists);
  EXPECT_EQ(ReadWholeFile(path), "theirs");
  EXPECT_EQ(problem.kept, dir.File("plant-a.cfg.new"));
  EXPECT_EQ(ReadWholeFile(problem.kept), "ours");
  EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"plant-a.cfg", "plant-a.cfg.new"}));

  // A name that is there from the start is not touched at all.
  EXPECT_EQ(WriteNoReplace(path, "ours again", problem), kFileExists);
  EXPECT_EQ(ReadWholeFile(path), "theirs");
  // Still two entries: the second write made no further file.
  EXPECT_EQ(FolderNames(dir.Path()).size(), 2u);
}

// Looks at the folder while the data is being written.
class WatchingFileSystem : public FileSystem {
 public:
  explicit WatchingFileSystem(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ssize_t Write(int fd, const void* data, std::size_t size) override {
    // Records the folder's names at each write, so after the run it holds what was visible during
    // the last write.
    seen = FolderNames(folder_);
    return FileSystem::Write(fd, data, size);
  }
  std::vector<std::string> seen;

 private:
  std::filesystem::path folder_;
};

TEST(RealFiles, NoNamedTemporaryFileExistsWhileWriting) {
  TempDir dir;
  const std::string path = dir.File("old.csv");
  WriteWholeFile(path, "old");
  WatchingFileSystem watching(dir.Path());
  ASSERT_EQ(WriteFileAtomically(path, std::string_view("new"), watching), kFileOk);
  // A writer killed at this moment leaves nothing behind.
  EXPECT_EQ(watching.seen, std::vector<std::string>{"old.csv"});
  EXPECT_EQ(ReadWholeFile(path), "new");
}

// A file system without unnamed files.
class NoUnnamedFiles : public FileSystem {
 public:
  int Open(const char* path, int flags, mode_t mode) override {
    // Refuses only unnamed-file opens, with EOPNOTSUPP, the error a file system without O_TMPFILE
    // support gives; every other open passes.
    if ((flags & O_TMPFILE) == O_TMPFILE) {
      errno = EOPNOTSUPP;
      return -1;
    }
    return FileSystem::Open(path, flags, mode);
  }
};

TEST(RealFiles, WithoutUnnamedFilesStaleTemporariesOfOursAreRemoved) {
  TempDir dir;
  // A child that exits at once and is reaped gives a process id that no longer runs, to name a
  // dead writer's temporary.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);  // a writer that is gone
  // There are three leftovers: one named with the dead child's id, one with a live process's id,
  // and one outside the ".krtcfg-<pid>-<tag>.tmp" pattern.
  const std::string stale = ".krtcfg-" + std::to_string(child) + "-abcd1234.tmp";
  // getppid names the parent, which stays alive for the whole test, so this file must be kept.
  const std::string live = ".krtcfg-" + std::to_string(::getppid()) + "-abcd1234.tmp";
  const std::string foreign = ".plant-a.cfg.abcd1234.tmp";
  for (const std::string& name : {stale, live, foreign}) WriteWholeFile(dir.File(name), "left");
  NoUnnamedFiles files;
  ASSERT_EQ(WriteFileAtomically(dir.File("out.csv"), std::string_view("new"), files), kFileOk);
  std::vector<std::string> expected{live, foreign, "out.csv"};
  std::sort(expected.begin(), expected.end());
  // Only the dead process's file is gone; the live one and the foreign one remain beside the new
  // output.
  EXPECT_EQ(FolderNames(dir.Path()), expected);
  EXPECT_EQ(ReadWholeFile(dir.File("out.csv")), "new");
}

// The folders on the way to a file: made where missing, our own links
// followed (to a path without links), other users' folders neither entered
// through a link nor written in by root.
TEST(RealFiles, FoldersAreMadeOnlyWhereTheyAreOurs) {
  TempDir dir;
  const std::string top = dir.Path().string();
  ASSERT_TRUE(std::filesystem::create_directories(top + "/real/inner"));
  ASSERT_EQ(::symlink((top + "/real").c_str(), (top + "/absolute").c_str()), 0);
  ASSERT_EQ(::symlink("real/inner", (top + "/relative").c_str()), 0);
  ASSERT_EQ(::symlink("loop", (top + "/loop").c_str()), 0);
  WriteWholeFile(top + "/file", "");
  // The cases owned by another user need root for chown; without root they are skipped in the
  // loop.
  const bool asRoot = ::geteuid() == 0;
  if (asRoot) {
    ASSERT_EQ(::mkdir((top + "/theirs").c_str(), 0777), 0);
    ASSERT_EQ(::symlink((top + "/real").c_str(), (top + "/theirs/link").c_str()), 0);
    // lchown changes the owner of the link itself, not of the folder it points to.
    ASSERT_EQ(::lchown((top + "/theirs/link").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((top + "/theirs").c_str(), 65534, 65534), 0);
  }
  struct Case {
    std::string folder;
    int result;
    std::string resolved;  // or the error
    int error;
    bool needsRoot;
  };
  // resolved is the folder with every link followed and "." and a trailing slash removed. Each
  // failure expects it empty and gives the system's error.
  const Case cases[] = {
      {top + "/a/b/c", kFileOk, top + "/a/b/c", 0, false},
      {top + "/absolute/inner/new", kFileOk, top + "/real/inner/new", 0, false},
      {top + "/relative/./new2/", kFileOk, top + "/real/inner/new2", 0, false},
      {top + "/file/backups", kFileCannotCreate, {}, ENOTDIR, false},
      {top + "/loop/backups", kFileCannotCreate, {}, ELOOP, false},
      {top + "/theirs/link/backups", kFileCannotCreate, {}, EACCES, true},
      {top + "/theirs/new", kFileCannotCreate, {}, EACCES, true},
      {top + "/theirs", kFileCannotCreate, {}, EACCES, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    if (c.needsRoot && !asRoot) continue;
    // Starting from a non-empty value shows that MakeFolders clears resolved on failure instead of
    // leaving it unchanged.
    std::string resolved = "before";
    FileProblem problem;
    EXPECT_EQ(MakeFolders(c.folder, resolved, problem), c.result);
    EXPECT_EQ(resolved, c.resolved);
    EXPECT_EQ(problem.error, c.error);
    if (c.result == kFileOk) {
      EXPECT_TRUE(std::filesystem::is_directory(c.resolved));
    } else {
      // A failure names the folder as it was asked for, not as resolved.
      EXPECT_EQ(problem.path, c.folder);
    }
  }
  // Nothing was made in the other user's folder, and nothing was made in real through their link.
  if (asRoot) {
    EXPECT_EQ(FolderNames(top + "/theirs"), std::vector<std::string>{"link"});
    EXPECT_EQ(FolderNames(top + "/real"), (std::vector<std::string>{"inner"}));
  }
}

// A system without /proc: the unnamed file cannot be given a name.
class NoProc : public FileSystem {
 public:
  // Every attempt to name the unnamed file fails, so the writer has to take its fallback.
  int LinkUnnamed(int, const char*) override {
    errno = ENOENT;
    return -1;
  }
};

TEST(RealFiles, AnUnnamedFileThatCannotBeNamedFallsBackToANamedOne) {
  TempDir dir;
  const std::string path = dir.File("old.csv");
  WriteWholeFile(path, "old");
  NoProc files;
  EXPECT_EQ(WriteFileAtomically(path, std::string_view("new"), files), kFileOk);
  EXPECT_EQ(ReadWholeFile(path), "new");
  // Only the target remains, so the fallback's named temporary did not outlive the write.
  EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"old.csv"});
}

TEST(RealFiles, AReplacedFileKeepsItsOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  TempDir dir;
  const std::string path = dir.File("shared.cfg");
  WriteWholeFile(path, "old");
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
  // The file is replaced by a process running as root, yet it keeps kNobody as owner and group and
  // its 0604 mode.
  ASSERT_EQ(WriteFileAtomically(path, std::string_view("new")), kFileOk);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_gid, kNobody);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  EXPECT_EQ(ReadWholeFile(path), "new");
}

TEST(RealFiles, InspectionTellsHardLinksAndReadOnlyFiles) {
  TempDir dir;
  WriteWholeFile(dir.File("a.cfg"), "a");
  ASSERT_EQ(::link(dir.File("a.cfg").c_str(), dir.File("b.cfg").c_str()), 0);
  WriteWholeFile(dir.File("ro.cfg"), "r");
  ASSERT_EQ(::chmod(dir.File("ro.cfg").c_str(), 0444), 0);
  const OutputTarget linked = InspectOutput(dir.File("a.cfg"));
  EXPECT_EQ(linked.kind, OutputTarget::kRegular);
  // links counts hard links; a.cfg and b.cfg share one file, so the count is 2.
  EXPECT_EQ(linked.links, 2u);
  EXPECT_FALSE(linked.read_only);
  const OutputTarget readOnly = InspectOutput(dir.File("ro.cfg"));
  EXPECT_EQ(readOnly.links, 1u);
  // With no write bit in 0444, read_only is set.
  EXPECT_TRUE(readOnly.read_only);
  EXPECT_EQ(InspectOutput(dir.File("new.cfg")).kind, OutputTarget::kAbsent);
  // /dev/stdout is kDirect, with stream 1, the standard output descriptor.
  EXPECT_EQ(InspectOutput("/dev/stdout").kind, OutputTarget::kDirect);
  EXPECT_EQ(InspectOutput("/dev/stdout").stream, 1);
}

}  // namespace
}  // namespace krt
