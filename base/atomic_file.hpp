#pragma once
// Every file the tool writes goes to a temporary file in the target's folder
// and is renamed over the target only when complete, so a failed write never
// destroys the previous file. Device nodes, pipes and the standard streams
// are written directly and stay what they are.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "base/bytes.hpp"

namespace krt {

inline constexpr int kFileOk = 0;
inline constexpr int kFileCannotCreate = -1;
inline constexpr int kFileWriteFailed = -2;
// Without replacing: a file of that name is there, or appeared while writing
// (the new data is then kept beside it, see FileProblem::kept).
inline constexpr int kFileExists = -3;

// The system calls behind the file writer, so tests can make one of them
// fail in the middle of a write. Results and errno as the POSIX calls.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual int Open(const char* path, int flags, mode_t mode);
  virtual ssize_t Write(int fd, const void* data, std::size_t size);
  virtual int Fsync(int fd);
  virtual int Fchmod(int fd, mode_t mode);
  virtual int Close(int fd);
  virtual int Rename(const char* from, const char* to);
  // Fails with EEXIST instead of replacing `to`.
  virtual int RenameNoReplace(const char* from, const char* to);
  // Gives the open unnamed file `fd` the name `to` (EEXIST when taken).
  virtual int LinkUnnamed(int fd, const char* to);
  virtual int Unlink(const char* path);
  virtual int Stat(const char* path, struct stat* info);
  // The name itself, not what a link there points to.
  virtual int Lstat(const char* path, struct stat* info);
  virtual int Mkdir(const char* path, mode_t mode);
  // As readlink(2): the length of the link's text in `buffer`, or -1.
  virtual ssize_t ReadLink(const char* path, char* buffer, std::size_t size);
};

// The real system calls.
FileSystem& SystemFileSystem();

struct FileWriteOptions {
  // False: an existing file is never replaced, not even one that appears
  // while the data is being written.
  bool replace = true;
  // True: only ever a new regular file under this very name. Anything there,
  // a link (even one to nowhere), a pipe or a device node, counts as taken
  // (kFileExists) and is never written through. Implies replace = false.
  bool new_file_only = false;
};

// Why the last write failed, for the line under the failure message.
struct FileProblem {
  std::string path;  // the file concerned
  int error = 0;     // errno of the call that failed
  std::string note;  // more words, when the system's reason alone misleads
  std::string kept;  // where the new data went when the name was taken meanwhile
};

// "PATH: reason" (and the note), one line.
std::string DescribeFileProblem(const FileProblem& problem);

// What an output path stands for, found without following a link that the
// system would refuse to follow.
struct OutputTarget {
  enum Kind {
    kAbsent,   // a new regular file will be made (its folder is there)
    kRegular,  // an existing regular file, replaced through a temporary file
    kDirect,   // a device node, a pipe or a standard stream: written in place
    kRefused,  // cannot be written; `problem` says why
  } kind = kRefused;
  std::string file;        // the file that is written (a link's final target)
  int stream = -1;         // the descriptor of a standard stream, else -1
  nlink_t links = 0;       // hard links of an existing regular file
  bool read_only = false;  // an existing regular file without write permission
  FileProblem problem;
};

OutputTarget InspectOutput(const std::string& path);

// `name` in `folder` ("/" between them unless the folder ends in one).
std::string JoinedPath(const std::string& folder, std::string_view name);

// Makes `folder` and each missing folder on the way with the care output
// files get: a link is not followed in a folder owned by another user (only
// root's and our own are trusted) nor where InspectOutput refuses one, and
// root makes nothing inside a folder another user owns, the last one
// included (files are made there next). kFileOk with the folder's path, free
// of links, in `resolved`; else kFileCannotCreate and why in `problem`.
int MakeFolders(const std::string& folder, std::string& resolved, FileProblem& problem,
                FileSystem& files = SystemFileSystem());

int WriteFileAtomically(const std::string& path, std::string_view contents);
int WriteFileAtomically(const std::string& path, std::string_view contents, FileSystem& files);
int WriteFileAtomically(const std::string& path, std::string_view contents, FileSystem& files,
                        const FileWriteOptions& options, FileProblem* problem);
inline int WriteFileAtomically(const std::string& path, ByteView contents) {
  return WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
}
inline int WriteFileAtomically(const std::string& path, ByteView contents, FileSystem& files) {
  return WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()),
                             files);
}

// Waits until `fd` takes data again: a pipe or terminal that the program
// which handed it over left non-blocking is full for now, not for good.
// False when it cannot be waited on.
bool WaitWritable(int fd);

// Turns every LF into CR LF (the text files' line ends).
std::string ToCrLf(std::string_view text);

}  // namespace krt
