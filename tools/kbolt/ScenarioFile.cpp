#include "tools/kbolt/ScenarioFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tools/kbolt/MessageText.h"

namespace kbolt::cli {
namespace {

FileText Refuse(const std::string &path, const std::string &what) {
  const std::string name =
      path == "-" ? std::string("standard input") : "\"" + QuoteForMessage(path, 200) + "\"";
  return {false, {}, "kbolt: cannot read " + name + ": " + what};
}

// Reads until end of file, never more than the limit plus one byte, so that an endless
// stream (a pipe from /dev/zero) ends in a message rather than in all the memory there is.
FileText ReadAll(int fd, const std::string &path) {
  FileText result;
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
    result.text.append(chunk, static_cast<size_t>(got));
    if (result.text.size() > kMaxScenarioBytes) {
      return Refuse(path,
                    "more than 64 MiB, which no scenario needs: split it or give a "
                    "smaller file");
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
    result = Refuse(path,
                    "more than 64 MiB, which no scenario needs: split it or give a "
                    "smaller file");
  } else {
    result = ReadAll(fd, path);
  }
  close(fd);
  return result;
}

}  // namespace kbolt::cli
