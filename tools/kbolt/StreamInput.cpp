#include "tools/kbolt/LineInput.h"

namespace kbolt::cli {
namespace {

class Stream final : public LineInput {
 public:
  explicit Stream(std::istream &in) : in_(in) {}
  std::optional<std::string> Read() override {
    std::string line;
    if (!std::getline(in_, line)) {
      return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();  // a file written with CRLF line ends
    }
    return line;
  }

 private:
  std::istream &in_;
};

}  // namespace

std::unique_ptr<LineInput> StreamInput(std::istream &in) {
  return std::make_unique<Stream>(in);
}

}  // namespace kbolt::cli
