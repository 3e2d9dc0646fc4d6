#pragma once

#include <chrono>

#include "shell/clock.h"

namespace velko::testing {

// Time moves only when a test says so.
class FakeClock final : public Clock {
 public:
  MonotonicTime now() const override { return now_; }
  void advance(std::chrono::milliseconds d) { now_ += d; }

 private:
  MonotonicTime now_ = MonotonicTime{} + std::chrono::hours(1000);
};

}  // namespace velko::testing
