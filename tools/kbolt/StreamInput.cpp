#include <unistd.h>

#include <cerrno>

#include "tools/kbolt/LineInput.h"
#include "tools/kbolt/MessageText.h"

namespace kbolt::cli {
namespace {

// Reads the descriptor itself: a stream would take a read error (a directory, a closed
// descriptor) for the end of the input.
class Stream final : public LineInput {
 public:
  explicit Stream(int fd) : fd_(fd) {}
  InputLine Read() override {
    for (;;) {
      const std::size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        return Take(end, end + 1);
      }
      if (pending_.size() > kMaxShellLineBytes) {
        pending_.clear();
        return {InputLine::Kind::kTooLong, {}};
      }
      char chunk[4096];
      const ssize_t got = read(fd_, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) {
        if (PromptInterrupt::Take()) {
          pending_.clear();
          return {InputLine::Kind::kInterrupted, {}};
        }
        continue;
      }
      if (got < 0) {
        return {InputLine::Kind::kError, "cannot read standard input: " + ErrnoText(errno)};
      }
      if (got == 0) {
        if (pending_.empty()) {
          return {InputLine::Kind::kEnd, {}};
        }
        return Take(pending_.size(), pending_.size());  // a last line without its line end
      }
      pending_.append(chunk, static_cast<std::size_t>(got));
    }
  }

 private:
  InputLine Take(std::size_t end, std::size_t next) {
    if (end > kMaxShellLineBytes) {
      pending_.erase(0, next);
      return {InputLine::Kind::kTooLong, {}};
    }
    std::string line = pending_.substr(0, end);
    pending_.erase(0, next);
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();  // a file written with CRLF line ends
    }
    return {InputLine::Kind::kLine, std::move(line)};
  }

  int fd_;
  std::string pending_;
};

}  // namespace

std::unique_ptr<LineInput> StreamInput(int fd) {
  return std::make_unique<Stream>(fd);
}

}  // namespace kbolt::cli
