/*
 * Reads a regular file into memory, and writes an output under a temporary name that replaces the
 * real one as the last step. Failures are thrown as FfsError.
 */
#include "tools/kbolt-ffs/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tools/kbolt-ffs/FfsError.h"

namespace kbolt::ffs {

Bytes ReadWholeFile(const std::string &path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    throw FfsError("cannot read " + path + ": " + std::strerror(errno) + "; check the path");
  }
  // Opening a FIFO could block and a directory has no bytes to read, so both are refused before
  // the open.
  if (!S_ISREG(info.st_mode)) {
    throw FfsError("cannot read " + path + ": not a regular file; check the path");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FfsError("cannot read " + path + ": cannot open it; check its permissions");
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw FfsError("cannot read " + path + ": read error");
  return bytes;
}

void WriteWholeFile(const std::string &path, const Bytes &bytes) {
  // The temporary name differs only in its suffix, which keeps it in the same directory, so the
  // rename does not cross file systems.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  const auto fail = [&](const char *what) {
    // The reason is copied first because close and unlink may change errno.
    const std::string reason = std::strerror(errno);
    if (fd >= 0) {
      close(fd);
      unlink(temporary.c_str());
    }
    return FfsError("cannot write " + path + " (" + what + ": " + reason +
                    "): give a writable output path");
  };
  if (fd < 0) throw fail("create");
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A short write is normal and the loop carries on from `written`; a zero return counts as
    // failure, so the loop cannot spin.
    if (n <= 0) throw fail("write");
    written += static_cast<std::size_t>(n);
  }
  // mkstemp makes the file 0600; an output is an ordinary build product.
  const mode_t mask = umask(0);
  // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives the
  // file mode 0644.
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0) throw fail("chmod");
  // From here on the descriptor must not be closed again, so these failures unlink the file
  // themselves instead of calling `fail`.
  if (close(fd) != 0) {
    const std::string reason = std::strerror(errno);
    unlink(temporary.c_str());
    throw FfsError("cannot write " + path + " (close: " + reason +
                   "): give a writable output path");
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    unlink(temporary.c_str());
    throw FfsError("cannot write " + path + " (rename: " + reason +
                   "): give a writable output path");
  }
}

}  // namespace kbolt::ffs
