#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

// One VELKO per profile on Linux: the first start holds an exclusive lock on a file in the
// runtime folder for as long as it runs; the kernel drops the lock when the process ends,
// however it ends, so a crashed instance never blocks the next start. A later start that
// finds the lock held hands its addresses over the instance's local socket instead.
namespace velko::linux_instance {

// The held lock; released when destroyed (or when the process ends).
class InstanceLock {
 public:
  explicit InstanceLock(int fd) : fd_(fd) {}
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  int fd_;
};

// The lock when no other process holds it, null when one does; an error when the lock
// file cannot be made or locked at all.
Result<std::unique_ptr<InstanceLock>> try_lock(const std::filesystem::path& lock_file);

// Creates the folder only the user may enter (0700); an existing folder is kept only when
// it belongs to the user and no one else may write to it.
Status prepare_private_folder(const std::filesystem::path& folder);

// Connects to `socket`, writes `message`, and returns the first line of the answer (with
// its newline); an error when nothing listens there or no answer comes in `timeout`.
Result<std::string> exchange(const std::filesystem::path& socket, std::string_view message,
                             std::chrono::milliseconds timeout);

struct Claim {
  std::unique_ptr<InstanceLock> lock;  // set: this process is the profile's instance
  std::string answer;                  // else the running instance's answer to `message`,
  std::optional<Error> unanswered;     // or why none came: it holds the profile but does not answer
};

// Takes the profile's lock, or, while another process holds it, delivers `message` to
// that process's socket. The running instance may still be starting and not yet
// listening, so delivery is tried again until `patience` runs out; if the instance ends
// meanwhile, the lock is taken after all. An error only when the lock itself fails.
Result<Claim> claim_or_hand_over(const std::filesystem::path& lock_file, const std::filesystem::path& socket,
                                 std::string_view message, std::chrono::milliseconds patience);

}  // namespace velko::linux_instance
