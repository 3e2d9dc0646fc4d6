/*
 * Exercises the single-instance handover with real lock files and Unix sockets in temporary
 * folders. A start either takes the lock or sends its message to the holder's socket and reads
 * back one answer line. Listener plays the holder's side in a thread, recording what arrives and
 * then answering or staying silent. The lock, the private folder and the exchange are tested on
 * their own first, then claim_or_hand_over, which joins lock and exchange.
 */
#include "platform/linux/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "tests_common/temp_dir.h"

namespace velko::linux_instance {
namespace {

using namespace std::chrono_literals;

// A listening socket in a thread: reads until the closing empty line (or the peer ends),
// keeps what it got and answers `reply` (nothing when empty), after `delay` before listening.
class Listener {
 public:
  Listener(std::filesystem::path path, std::string reply, std::chrono::milliseconds delay = 0ms)
      : path_(std::move(path)), reply_(std::move(reply)) {
    // Started in the constructor body, when the members that serve uses are already initialised.
    thread_ = std::thread([this, delay] { serve(delay); });
  }
  ~Listener() {
    // Must come before the join. accept gives up every 100 ms through the receive timeout set in
    // serve, so the loop sees the flag and the thread ends; without that timeout the join could
    // wait forever.
    stop_ = true;
    thread_.join();
  }
  std::string received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void serve(std::chrono::milliseconds delay) {
    std::this_thread::sleep_for(delay);
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    ::unlink(path_.c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(s, 4), 0);
    timeval tv{0, 100'000};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    while (!stop_) {
      int c = ::accept(s, nullptr, nullptr);
      if (c < 0) continue;
      std::string got;
      char buf[512];
      // The whole text is searched after each read, since the closing empty line may be split
      // between two of them.
      while (got.find("\n\n") == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, size_t(n));
      }
      {
        // Stored before the reply is written, so once a caller has its answer, received() already
        // holds the message.
        std::lock_guard lock(mutex_);
        received_ += got;
      }
      // Without a reply the connection is held open until the destructor runs, so the caller meets
      // silence and not an end of stream.
      if (!reply_.empty()) {
        (void)!::write(c, reply_.data(), reply_.size());
        ::close(c);
      } else {
        while (!stop_) std::this_thread::sleep_for(20ms);  // never answers
        ::close(c);
      }
    }
    ::close(s);
  }

  std::filesystem::path path_;
  std::string reply_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string received_;
  std::thread thread_;
};

TEST(SingleInstance, TheLockIsExclusiveAndEndsWithItsHolder) {
  TempDir dir;
  const auto file = dir.path() / "p.lock";
  auto first = try_lock(file);
  ASSERT_TRUE(first) << first.error().display();
  ASSERT_NE(*first, nullptr);
  // A lock held elsewhere is no error: the call succeeds with a null pointer. The refusal must
  // also work within one process, which per-process POSIX record locks would not give.
  auto second = try_lock(file);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, nullptr) << "a second holder while the first lives";
  first->reset();
  auto third = try_lock(file);
  ASSERT_TRUE(third);
  EXPECT_NE(*third, nullptr) << "free again once the holder is gone";

  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A symlink planted at the lock's name is not followed.
  std::filesystem::create_symlink(dir.path() / "elsewhere", dir.path() / "link.lock");
  EXPECT_FALSE(try_lock(dir.path() / "link.lock"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "elsewhere"));
}

TEST(SingleInstance, PrivateFolderIsMadeOrRefused) {
  TempDir dir;
  const auto made = dir.path() / "velko";
  ASSERT_TRUE(prepare_private_folder(made));
  struct stat st {};
  ASSERT_EQ(::stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(prepare_private_folder(made)) << "an existing private folder is kept";

  const auto open = dir.path() / "open";
  std::filesystem::create_directory(open);
  ::chmod(open.c_str(), 0777);
  EXPECT_FALSE(prepare_private_folder(open)) << "others could plant a socket there";
  std::ofstream(dir.path() / "file") << "x";
  EXPECT_FALSE(prepare_private_folder(dir.path() / "file"));
}

TEST(SingleInstance, ExchangeDeliversAndReadsTheAnswerLine) {
  TempDir dir;
  const auto sock = dir.path() / "s.sock";
  {
    Listener l(sock, "ok\nextra", 0ms);
    // Gives the thread time to bind and listen, because exchange fails at once when nobody does.
    std::this_thread::sleep_for(100ms);
    auto answer = exchange(sock, "velko-open 1\nhttps://example.com/\n\n", 2000ms);
    ASSERT_TRUE(answer) << answer.error().display();
    // The answer ends with its first line end; "extra" is dropped.
    EXPECT_EQ(*answer, "ok\n");
    EXPECT_EQ(l.received(), "velko-open 1\nhttps://example.com/\n\n");
  }
  // A socket file nobody listens on (a crashed instance) and no file at all both fail at once.
  EXPECT_FALSE(exchange(sock, "x\n\n", 2000ms));
  EXPECT_FALSE(exchange(dir.path() / "none.sock", "x\n\n", 2000ms));
  {
    Listener silent(sock, "", 0ms);
    std::this_thread::sleep_for(100ms);
    const auto start = std::chrono::steady_clock::now();
    auto answer = exchange(sock, "x\n\n", 300ms);
    EXPECT_FALSE(answer);
    // The limit passed is 300 ms; five seconds leaves room for a slow machine and still catches a
    // wait without end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
}

TEST(SingleInstance, ClaimTakesTheFreeLockOrHandsOverToTheHolder) {
  TempDir dir;
  const auto lock = dir.path() / "p.lock";
  const auto sock = dir.path() / "p.sock";
  // A stale socket file from an instance that crashed does not stop a new one.
  { Listener gone(sock, "ok\n", 0ms); }
  // The listener above was stopped at once, but serve binds before it looks at the flag, so its
  // socket file is left behind.
  auto alone = claim_or_hand_over(lock, sock, "m\n\n", 2000ms);
  ASSERT_TRUE(alone) << alone.error().display();
  ASSERT_NE(alone->lock, nullptr);

  // While it runs, a second start hands over, also when the holder starts listening late.
  Listener late(sock, "ok\n", 400ms);
  // alone still holds the lock, and the socket answers only after about 400 ms. A single exchange
  // would fail at once, so the claim has to keep trying within its 5000 ms.
  auto second = claim_or_hand_over(lock, sock, "velko-open 1\n\n", 5000ms);
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_EQ(second->lock, nullptr);
  EXPECT_EQ(second->answer, "ok\n");
  EXPECT_FALSE(second->unanswered.has_value());
  EXPECT_EQ(late.received(), "velko-open 1\n\n");
}

TEST(SingleInstance, ClaimGivesUpWhenTheHolderNeverListens) {
  TempDir dir;
  const auto lock = dir.path() / "p.lock";
  auto holder = try_lock(lock);
  ASSERT_TRUE(holder && *holder);
  auto claim = claim_or_hand_over(lock, dir.path() / "p.sock", "m\n\n", 300ms);
  // Giving up is still a successful result: no lock, an empty answer and unanswered set.
  ASSERT_TRUE(claim) << claim.error().display();
  EXPECT_EQ(claim->lock, nullptr) << "never a second holder";
  EXPECT_EQ(claim->answer, "");
  EXPECT_TRUE(claim->unanswered.has_value());
}

}  // namespace
}  // namespace velko::linux_instance
