#include "tools/kbolt/ScenarioFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/kbolt/MessageText.h"

namespace kbolt::cli {
namespace {

constexpr const char *kTooLarge =
    "more than 1 GiB, about 15 million calls, which parsed would take some 3 GiB of memory: "
    "split it";

FileText Refuse(const std::string &path, const std::string &what) {
  const std::string name =
      path == "-" ? std::string("standard input") : "\"" + QuoteForMessage(path, 200) + "\"";
  return {false, {}, "kbolt: cannot read " + name + ": " + what};
}

// Reads until end of file, never more than the limit plus one chunk, so that an endless
// stream ends in a message rather than in all the memory there is; a NUL byte (a binary
// file, /dev/zero) ends it at once, as no scenario holds one.
FileText ReadAll(int fd, const std::string &path, FileText result = {}) {
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Refuse(path, ErrnoText(errno));
    }
    if (got == 0) {
      break;
    }
    if (const void *nul = std::memchr(chunk, '\0', static_cast<size_t>(got))) {
      return Refuse(
          path, "a NUL byte at offset " +
                    std::to_string(result.text.size() +
                                   static_cast<size_t>(static_cast<const char *>(nul) - chunk)) +
                    ": a scenario is text");
    }
    result.text.append(chunk, static_cast<size_t>(got));
    if (result.text.size() > kMaxScenarioBytes) {
      return Refuse(path, kTooLarge);
    }
  }
  result.ok = true;
  return result;
}

}  // namespace

FileText ReadScenarioFile(const std::string &path) {
  if (path == "-") {
    return ReadAll(STDIN_FILENO, "-");
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return Refuse(path, ErrnoText(errno));
  }
  struct stat info {};
  FileText result;
  if (fstat(fd, &info) != 0) {
    result = Refuse(path, ErrnoText(errno));
  } else if (S_ISDIR(info.st_mode)) {
    result = Refuse(path, "it is a directory: give a scenario file in it");
  } else if (!S_ISREG(info.st_mode)) {
    result = Refuse(path, "not a regular file: give a scenario file, or - for standard input");
  } else if (static_cast<unsigned long long>(info.st_size) > kMaxScenarioBytes) {
    result = Refuse(path, kTooLarge);
  } else {
    result.text.reserve(static_cast<size_t>(info.st_size));
    result = ReadAll(fd, path, std::move(result));
  }
  close(fd);
  return result;
}

}  // namespace kbolt::cli
