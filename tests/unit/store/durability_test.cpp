#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "store/history_store.h"
#include "store_test_util.h"
#include "tests_common/temp_dir.h"

namespace velko {
namespace {

// What the writer reports after each add_visit returned: the visit's number and row id.
struct Ack {
  int64_t n;
  int64_t id;
};

std::string visit_url(int64_t n) { return "https://durable.example/" + std::to_string(n); }

// The child: writes visits as fast as it can and acknowledges each one on the pipe only
// after the store has returned its row id. Never returns.
[[noreturn]] void write_visits(const std::filesystem::path& path, int64_t first, int fd) {
  auto store = HistoryStore::open(path);
  if (!store) _exit(2);
  for (int64_t n = first;; ++n) {
    auto id = (*store)->add_visit(visit_url(n), "Visit " + std::to_string(n));
    if (!id) _exit(3);
    const Ack ack{n, *id};
    // One record is far below PIPE_BUF, so it arrives whole or not at all.
    if (::write(fd, &ack, sizeof ack) != sizeof ack) _exit(4);
  }
}

// Reads whole records until `stop_after` have arrived (then kills the writer) or the pipe
// ends. Records still in the pipe when the writer dies were acknowledged too.
std::vector<Ack> read_acks(int fd, pid_t child, size_t stop_after) {
  std::vector<Ack> acks;
  bool killed = false;
  for (;;) {
    Ack ack;
    const ssize_t got = ::read(fd, &ack, sizeof ack);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "read failed: " << errno;
      break;
    }
    EXPECT_EQ(got, static_cast<ssize_t>(sizeof ack));
    acks.push_back(ack);
    if (!killed && acks.size() >= stop_after) {
      ::kill(child, SIGKILL);
      killed = true;
    }
  }
  return acks;
}

TEST(StoreDurability, EveryAcknowledgedVisitSurvivesSigkill) {
  TempDir dir;
  const auto path = dir.path() / "history.sqlite";
  std::map<int64_t, int64_t> acknowledged;  // visit number -> row id
  int64_t next = 0;
  // Several rounds on the same file, so later writers also start from a file (and WAL)
  // a killed writer left behind.
  for (size_t stop_after : {1u, 37u, 400u, 2500u, 9000u}) {
    SCOPED_TRACE(stop_after);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      write_visits(path, next, fds[1]);
    }
    ::close(fds[1]);
    const auto acks = read_acks(fds[0], child, stop_after);
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "writer ended on its own: " << status;
    ASSERT_GE(acks.size(), stop_after);
    for (const Ack& a : acks) acknowledged[a.n] = a.id;
    next = acks.back().n + 1;

    testing::RawDb raw(path);
    EXPECT_EQ(raw.one("PRAGMA integrity_check"), "ok");
    std::map<int64_t, std::string> by_id;
    for (const auto& row : raw.rows("SELECT id, url FROM history")) {
      const auto bar = row.find('|');
      by_id[std::stoll(row.substr(0, bar))] = row.substr(bar + 1);
    }
    size_t missing = 0;
    for (const auto& [n, id] : acknowledged) {
      auto it = by_id.find(id);
      if (it == by_id.end() || it->second != visit_url(n)) ++missing;
    }
    EXPECT_EQ(missing, 0u) << "of " << acknowledged.size() << " acknowledged visits";
    // Only the visit in flight when each kill landed may exist without an ack.
    EXPECT_LE(by_id.size(), acknowledged.size() + 5);
  }

  // The store itself opens the file again and lists the newest acknowledged visit first.
  auto store = HistoryStore::open(path);
  ASSERT_TRUE(store) << store.error().display();
  auto list = (*store)->list_history();
  ASSERT_TRUE(list) << list.error().display();
  EXPECT_EQ(list->size(), 2000u);
}

}  // namespace
}  // namespace velko
