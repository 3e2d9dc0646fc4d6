/*
 * Decides whether this process owns the profile or must pass its message to the process that does.
 * claim_or_hand_over alternates between try_lock and exchange until one succeeds or time runs out.
 * Ownership rests on the flock held by the descriptor inside InstanceLock, not on the existence of
 * the lock file, so a leftover file does no harm.
 */
#include "platform/linux/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace velko::linux_instance {
namespace {

using Clock = std::chrono::steady_clock;

// Closes the socket on every return path of exchange.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Clamped at zero because poll treats a negative timeout as waiting forever.
int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? int(left) : 0;
}

}  // namespace

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::unique_ptr<InstanceLock>> try_lock(const std::filesystem::path& lock_file) {
  // O_CLOEXEC matters for the lock itself: a flock belongs to the open file description, so a
  // program inheriting the descriptor would keep the profile locked after this process ended.
  // O_NOFOLLOW refuses a symbolic link as the lock file.
  int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Error::from_errno("A profilzár fájl nem nyitható meg", errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::make_unique<InstanceLock>(fd);
  // Saved before close, which may overwrite errno.
  const int err = errno;
  ::close(fd);
  // A lock held elsewhere is a successful result with a null pointer, so callers must test both
  // the Result and the pointer.
  if (err == EWOULDBLOCK) return std::unique_ptr<InstanceLock>();
  return Error::from_errno("A profilzár nem vehető fel", err);
}

Status prepare_private_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return Error::from_errno("A futásidejű mappa nem hozható létre", errno);
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link to a folder fails the S_ISDIR test. The
  // mask 0022 covers writing by group and others: mode 0755 passes, 0775 does not.
  if (::lstat(folder.c_str(), &st) != 0) return Error::from_errno("A futásidejű mappa nem olvasható", errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 0022) != 0)
    return Error("A futásidejű mappa nem a felhasználóé, vagy más is írhatja: " + folder.string());
  return {};
}

Result<std::string> exchange(const std::filesystem::path& socket, std::string_view message,
                             std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = socket.string();
  // The path and its terminating zero must both fit, hence >= here and size() + 1 in the copy.
  if (path.size() >= sizeof addr.sun_path) return Error("A socket útvonala túl hosszú: " + path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  Fd s{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (s.fd < 0) return Error::from_errno("Socket nem hozható létre", errno);
  if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    return Error::from_errno("A futó VELKO socketje nem érhető el", errno);
  size_t sent = 0;
  while (sent < message.size()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error; otherwise SIGPIPE could end the
    // process.
    ssize_t n = ::send(s.fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error::from_errno("Küldés a futó VELKO-nak sikertelen", errno);
    sent += size_t(n);
  }
  std::string answer;
  char buf[256];
  while (answer.find('\n') == std::string::npos) {
    // A stream may deliver the line in pieces, so each round waits only for what is left until the
    // shared deadline.
    pollfd p{s.fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Error::from_errno("Várakozás a futó VELKO válaszára sikertelen", errno);
    if (ready == 0) return Error("A futó VELKO nem válaszolt időben");
    ssize_t n = ::recv(s.fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error::from_errno("A futó VELKO válasza nem olvasható", errno);
    if (n == 0) return Error("A futó VELKO válasz nélkül bontotta a kapcsolatot");
    answer.append(buf, size_t(n));
    if (answer.size() > sizeof buf) break;
  }
  return answer.substr(0, answer.find('\n') + 1);
}

Result<Claim> claim_or_hand_over(const std::filesystem::path& lock_file, const std::filesystem::path& socket,
                                 std::string_view message, std::chrono::milliseconds patience) {
  const auto deadline = Clock::now() + patience;
  while (true) {
    auto lock = try_lock(lock_file);
    if (!lock) return std::move(lock).error();
    if (*lock) return Claim{std::move(lock).value(), {}, {}};
    // Each attempt gets at least a second, even with 50 ms of patience left, so the whole call can
    // outlast `patience`.
    auto answer = exchange(socket, message, std::chrono::milliseconds(std::max(remaining_ms(deadline), 1000)));
    if (answer) return Claim{nullptr, std::move(answer).value(), {}};
    // Checked after the attempt, so a message is tried at least once even with zero patience.
    if (Clock::now() >= deadline) return Claim{nullptr, {}, std::move(answer).error()};
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace velko::linux_instance
