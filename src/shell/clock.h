#pragma once

#include <chrono>

namespace velko {

using MonotonicTime = std::chrono::steady_clock::time_point;

// Where the shell reads the monotonic time from, so tests can move time by hand.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual MonotonicTime now() const = 0;
};

class SteadyClock final : public Clock {
 public:
  MonotonicTime now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace velko
