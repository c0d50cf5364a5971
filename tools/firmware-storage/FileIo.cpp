#include "tools/firmware-storage/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/firmware-storage/FfsError.h"

namespace kbolt::ffs {
namespace {

// Bounds what an input may take in memory; firmware images and volumes are a few MiB.
constexpr off_t kMaxInputSize = off_t{1} << 30;

std::string Reason() {
  return std::strerror(errno);
}

FfsError CannotWrite(const std::string &path, const char *step, const std::string &reason) {
  return FfsError("cannot write " + path + " (" + step + ": " + reason +
                  "): give a writable output path");
}

// The temporary output being written, for the signal handler to remove. Only one output
// is written at a time.
char g_temporary[PATH_MAX + 8];
volatile std::sig_atomic_t g_temporary_live = 0;

extern "C" void RemoveTemporaryAndDie(int signal_number) {
  if (g_temporary_live != 0) unlink(g_temporary);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Removes the temporary on SIGINT, SIGTERM and SIGHUP while it exists, then lets the
// signal end the process as it would have.
class TemporaryGuard {
 public:
  explicit TemporaryGuard(const std::string &temporary) {
    std::snprintf(g_temporary, sizeof g_temporary, "%s", temporary.c_str());
    for (std::size_t i = 0; i < kSignalCount; ++i) {
      previous_[i] = std::signal(kSignals[i], RemoveTemporaryAndDie);
    }
    g_temporary_live = 1;
  }
  ~TemporaryGuard() {
    g_temporary_live = 0;
    for (std::size_t i = 0; i < kSignalCount; ++i) std::signal(kSignals[i], previous_[i]);
  }
  TemporaryGuard(const TemporaryGuard &) = delete;
  TemporaryGuard &operator=(const TemporaryGuard &) = delete;

 private:
  static constexpr std::size_t kSignalCount = 3;
  static constexpr int kSignals[kSignalCount] = {SIGINT, SIGTERM, SIGHUP};
  void (*previous_[kSignalCount])(int) = {};
};

void WriteAll(int fd, const Bytes &bytes, const std::string &path) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw CannotWrite(path, "write", n == 0 ? "nothing written" : Reason());
    written += static_cast<std::size_t>(n);
  }
}

// A device or a pipe: written as it is, never replaced.
void WriteThrough(const std::string &path, const Bytes &bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw CannotWrite(path, "open", Reason());
  try {
    WriteAll(fd, bytes, path);
  } catch (...) {
    close(fd);
    throw;
  }
  if (close(fd) != 0) throw CannotWrite(path, "close", Reason());
}

// `mode`: the permissions the output gets, those of the file it replaces or a new file's.
void WriteByRename(const std::string &path, const Bytes &bytes, mode_t mode) {
  std::string temporary = path + ".XXXXXX";
  if (temporary.size() >= PATH_MAX) throw CannotWrite(path, "create", "the path is too long");
  // The signals wait while the temporary is created and handed to the guard: one that came
  // in between would end the process and leave the file behind.
  sigset_t held;
  sigset_t before;
  sigemptyset(&held);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal_number);
  sigprocmask(SIG_BLOCK, &held, &before);
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    const std::string reason = Reason();
    sigprocmask(SIG_SETMASK, &before, nullptr);
    throw CannotWrite(path, "create", reason);
  }
  const TemporaryGuard guard(temporary);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  const auto fail = [&](const char *step, const std::string &reason) {
    close(fd);
    unlink(temporary.c_str());
    return CannotWrite(path, step, reason);
  };
  try {
    WriteAll(fd, bytes, path);
  } catch (...) {
    close(fd);
    unlink(temporary.c_str());
    throw;
  }
  // mkstemp makes the file 0600; an output is an ordinary build product, or keeps the
  // permissions of the file it replaces.
  if (fchmod(fd, mode) != 0) throw fail("chmod", Reason());
  if (close(fd) != 0) {
    const std::string reason = Reason();
    unlink(temporary.c_str());
    throw CannotWrite(path, "close", reason);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string reason = Reason();
    unlink(temporary.c_str());
    throw CannotWrite(path, "rename", reason);
  }
}

// A new output's permissions: what the umask leaves of 0666, as for any file a tool creates.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

std::string ModeText(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "mode %04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

Bytes ReadWholeFile(const std::string &path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FfsError("cannot read " + path + ": " + Reason() + "; check the path");
  const auto fail = [&](const std::string &why) {
    close(fd);
    return FfsError("cannot read " + path + ": " + why + "; check the path");
  };
  struct stat info {};
  if (fstat(fd, &info) != 0) throw fail(Reason());
  if (S_ISDIR(info.st_mode)) throw fail("it is a directory");
  if (!S_ISREG(info.st_mode)) throw fail("not a regular file");
  if (info.st_size > kMaxInputSize) throw fail("larger than 1 GiB");
  Bytes bytes(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw fail(Reason());
    if (n == 0) throw fail("it shrank while it was read");
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  return bytes;
}

void WriteWholeFile(const std::string &path, const Bytes &bytes) {
  if (path == "-") {
    WriteAll(STDOUT_FILENO, bytes, "standard output");
    return;
  }
  struct stat link {};
  if (lstat(path.c_str(), &link) != 0) {
    if (errno != ENOENT) throw CannotWrite(path, "stat", Reason());
    WriteByRename(path, bytes, NewFileMode());
    return;
  }
  struct stat target {};
  if (stat(path.c_str(), &target) != 0) throw CannotWrite(path, "stat", Reason());
  if (S_ISDIR(target.st_mode)) throw CannotWrite(path, "open", "it is a directory");
  if (!S_ISREG(target.st_mode)) {
    WriteThrough(path, bytes);
    return;
  }
  // Replacing needs only the directory's permission; the file's own is what shell
  // redirection and the user's intent go by.
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    if (errno != EACCES) throw CannotWrite(path, "open", Reason());
    throw CannotWrite(path, "open", "it is read-only, " + ModeText(target.st_mode));
  }
  const mode_t mode = target.st_mode & 0777;
  if (!S_ISLNK(link.st_mode)) {
    WriteByRename(path, bytes, mode);
    return;
  }
  char *resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) throw CannotWrite(path, "resolve link", Reason());
  const std::string real = resolved;
  std::free(resolved);
  WriteByRename(real, bytes, mode);
}

void RefuseOutputThatIsAnInput(const std::string &output, const std::vector<std::string> &inputs) {
  if (output == "-") return;  // standard output, where no input is read from
  struct stat written {};
  if (stat(output.c_str(), &written) != 0 || !S_ISREG(written.st_mode)) return;
  for (const std::string &input : inputs) {
    struct stat read {};
    if (stat(input.c_str(), &read) == 0 && read.st_dev == written.st_dev &&
        read.st_ino == written.st_ino) {
      throw FfsError("the output " + output + " is the input " + input +
                     (output == input ? std::string() : std::string(" (the same file)")) +
                     ": writing it would destroy the input; give another output path");
    }
  }
}

void WriteStandardOutput(const std::string &text) {
  const bool whole = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (std::fflush(stdout) != 0 || !whole || std::ferror(stdout) != 0) {
    throw FfsError("cannot write standard output: " + Reason());
  }
}

}  // namespace kbolt::ffs
