// Folds repetition out of a stream: when the last p items (p up to MaxPeriod) repeat the p
// before them, the second copy and every further one are counted instead of passed on. A
// one-second completion wait makes 100000 identical polls; this keeps that to one poll and
// a count. Items are held back at most 2 * MaxPeriod deep, so memory stays bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace kbolt::cli {

template <typename Item, std::size_t MaxPeriod = 6>
class RepeatFolder {
 public:
  using ItemFn = std::function<void(const Item &)>;
  // The `period` items passed on last occurred `times` more times.
  using RepeatFn = std::function<void(std::size_t period, uint64_t times)>;

  RepeatFolder(ItemFn on_item, RepeatFn on_repeat)
      : on_item_(std::move(on_item)), on_repeat_(std::move(on_repeat)) {}

  void Push(const Item &item) {
    if (!cycle_.empty()) {
      if (item == cycle_[matched_]) {
        if (++matched_ == cycle_.size()) {
          ++times_;
          matched_ = 0;
        }
        return;
      }
      EndCycle();
    }
    hold_.push_back(item);
    Detect();
  }

  void Flush() {
    if (!cycle_.empty()) {
      EndCycle();
    }
    for (const Item &held : hold_) {
      on_item_(held);
    }
    hold_.clear();
  }

 private:
  void Detect() {
    const std::size_t n = hold_.size();
    for (std::size_t p = 1; p <= MaxPeriod && 2 * p <= n; ++p) {
      bool same = true;
      for (std::size_t i = 0; i < p && same; ++i) {
        same = hold_[n - 2 * p + i] == hold_[n - p + i];
      }
      if (!same) {
        continue;
      }
      for (std::size_t i = 0; i < n - p; ++i) {
        on_item_(hold_[i]);
      }
      cycle_.assign(hold_.begin() + static_cast<std::ptrdiff_t>(n - p), hold_.end());
      hold_.clear();
      times_ = 1;
      matched_ = 0;
      return;
    }
    if (n > 2 * MaxPeriod) {
      on_item_(hold_.front());
      hold_.pop_front();
    }
  }

  // The cycle broke: report its count, and let the items that had started another copy of
  // it take part in detection again.
  void EndCycle() {
    on_repeat_(cycle_.size(), times_);
    std::vector<Item> partial(cycle_.begin(),
                              cycle_.begin() + static_cast<std::ptrdiff_t>(matched_));
    cycle_.clear();
    matched_ = 0;
    times_ = 0;
    for (const Item &item : partial) {
      hold_.push_back(item);
      Detect();
    }
  }

  ItemFn on_item_;
  RepeatFn on_repeat_;
  std::deque<Item> hold_;
  std::vector<Item> cycle_;
  std::size_t matched_ = 0;
  uint64_t times_ = 0;
};

}  // namespace kbolt::cli
