#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace velko {

// The settings as compact JSON for the internal pages, replaced whole after every
// accepted settings write. Readers copy the text out, so the lock is held only for it.
class SettingsSnapshotCell {
 public:
  explicit SettingsSnapshotCell(std::string text = {}) : text_(std::move(text)) {}
  std::string get() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  void set(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// "Block all cookies", read by every content view's request handling.
class CookieFlag {
 public:
  explicit CookieFlag(bool on) : on_(on) {}
  bool get() const { return on_.load(std::memory_order_relaxed); }
  void set(bool on) { on_.store(on, std::memory_order_relaxed); }

 private:
  std::atomic<bool> on_;
};

}  // namespace velko
