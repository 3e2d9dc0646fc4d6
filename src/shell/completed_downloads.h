#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

namespace velko {

// The finished downloads the panel can still reveal, in the order they finished. Download ids
// count up as downloads start, not as they finish, so the oldest entry is the one that
// finished first, which is not always the lowest id.
class CompletedDownloads {
 public:
  explicit CompletedDownloads(size_t capacity) : capacity_(capacity) {}

  // Records a finished download; past the capacity the one that finished longest ago goes.
  void add(uint64_t id, std::string path) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == id) {
        entries_.erase(it);
        break;
      }
    }
    entries_.emplace_back(id, std::move(path));
    while (entries_.size() > capacity_) entries_.pop_front();
  }
  std::optional<std::string> path_of(uint64_t id) const {
    for (const auto& [i, p] : entries_)
      if (i == id) return p;
    return std::nullopt;
  }
  bool contains(uint64_t id) const { return path_of(id).has_value(); }
  size_t size() const { return entries_.size(); }

 private:
  size_t capacity_;
  std::deque<std::pair<uint64_t, std::string>> entries_;
};

}  // namespace velko
