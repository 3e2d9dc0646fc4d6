/*
 * Answers questions about the user's folders, memory and power on Linux from environment
 * variables, /proc and /sys, and starts other programs without keeping them as children. Profile,
 * browser and configuration folders are resolved by xdg_base through an EnvReader, so a test can
 * supply its own environment. Both process starts go through spawn_orphan, whose argument arrays
 * borrow the caller's strings. The only state an object holds is that reader, so folders are
 * worked out afresh on each call.
 */
#include "platform/linux/linux_platform.h"

#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/fs.h"

namespace velko {
namespace {

constexpr const char* kDirsError = "Nem sikerült meghatározni a VELKO adatkönyvtárakat";

// A relative HOME counts as missing, since joining folders to it would make paths that depend on
// the current directory.
std::optional<std::filesystem::path> usable_home(const EnvReader& env) {
  auto home = env("HOME");
  if (!home || home->empty() || (*home)[0] != '/') return std::nullopt;
  return std::filesystem::path(*home);
}

// $var when it is absolute, else $HOME/fallback, else nothing.
std::optional<std::filesystem::path> xdg_base(const EnvReader& env, const char* var, const char* fallback) {
  auto v = env(var);
  if (v && !v->empty() && (*v)[0] == '/') return std::filesystem::path(*v);
  auto home = usable_home(env);
  if (!home) return std::nullopt;
  return *home / fallback;
}

// Returns the first line without its newline, which lets callers compare a /sys attribute directly
// with "1" or "Mains". A file that cannot be opened gives an empty string, which matches none of
// those values.
std::string read_small_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::string s;
  std::getline(in, s);
  return s;
}

// Percent-encodes every byte outside the unreserved set but keeps '/', so the path structure
// survives. The byte 0xC3 becomes "%C3": 0xC3 >> 4 is 12 ('C') and 0xC3 & 15 is 3. The loop
// variable must be unsigned, or bytes above 0x7F would shift to a negative index. A comma becomes
// "%2C", which matters because dbus-send splits array arguments at commas.
std::string file_uri(const std::filesystem::path& p) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : p.string()) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The pointers borrow from `argv`, which must outlive the result and stay unchanged. The closing
// null is the terminator execvp needs.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// Starts `primary` in a grandchild that belongs to no one: the child forks it and exits
// at once, so the browser never waits and never leaves a zombie behind. When `fallback`
// is given, the grandchild first runs `primary` to its end and starts `fallback` if it
// failed. Both argument vectors are built before fork: after fork in a threaded process
// only async-signal-safe calls are allowed.
Status spawn_orphan(char* const* primary, char* const* fallback) {
  pid_t child = ::fork();
  if (child < 0) return Error::from_errno("Folyamat indítása sikertelen", errno);
  if (child == 0) {
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild == 0) {
      int devnull = ::open("/dev/null", O_RDWR);
      if (devnull >= 0) {
        ::dup2(devnull, STDIN_FILENO);
        ::dup2(devnull, STDOUT_FILENO);
      }
      // Closes descriptors 3 to 1023, so the started program inherits no files or sockets of the
      // browser in that range. The extra /dev/null descriptor goes too, while stderr stays as it
      // was.
      for (int fd = 3; fd < 1024; ++fd) ::close(fd);
      if (fallback) {
        pid_t pid = ::fork();
        if (pid == 0) {
          ::execvp(primary[0], primary);
          ::_exit(127);
        }
        // Holds a value that does not read as a normal exit, so a failed fork leads to the
        // fallback.
        int status = 1;
        if (pid > 0) {
          while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
          }
        }
        // Only a normal exit with code 0 skips the fallback. An exit with 127 because `primary`
        // could not be executed, or death by a signal, starts it.
        if (pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) ::_exit(0);
        ::execvp(fallback[0], fallback);
        ::_exit(127);
      }
      ::execvp(primary[0], primary);
      ::_exit(127);
    }
    ::_exit(grandchild < 0 ? 1 : 0);
  }
  // This wait is short even with a fallback, because the child exits straight after its fork and
  // the longer wait happens in the grandchild.
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Success means only that both forks worked. Whether the program itself could be executed is not
  // reported back.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Error("Folyamat indítása sikertelen");
  return {};
}

}  // namespace

EnvReader process_env() {
  // The value is copied into a string at once, since the pointer from getenv may stop being valid
  // when the environment changes.
  return [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

Result<ProfileDirs> xdg_profile_dirs(const EnvReader& env) {
  auto data = xdg_base(env, "XDG_DATA_HOME", ".local/share");
  auto cache = xdg_base(env, "XDG_CACHE_HOME", ".cache");
  auto config = xdg_base(env, "XDG_CONFIG_HOME", ".config");
  // One unresolved base fails the whole result, so callers never see a partly filled ProfileDirs.
  // HOME may be missing as long as all three variables hold absolute paths.
  if (!data || !cache || !config) return Error(kDirsError);
  ProfileDirs d;
  d.data = *data / "velko";
  d.cache = *cache / "velko";
  d.config = *config / "velko";
  d.webview = d.data / "WebView2";
  return d;
}

// The first line that starts with the key, after leading blanks, decides the result, even when its
// value is unusable; later lines are then not read. An empty optional tells the caller to use its
// own default.
std::optional<std::filesystem::path> parse_user_dirs_download(const std::string& text, const std::string& home) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos || line[b] == '#') continue;
    line = line.substr(b);
    static constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=";
    if (line.compare(0, kKey.size(), kKey) != 0) continue;
    std::string v = line.substr(kKey.size());
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.pop_back();
    // The length check comes first because a lone quote character would pass as both the opening
    // and the closing one.
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') return std::nullopt;
    v = v.substr(1, v.size() - 2);
    // The format allows only "$HOME/..." or an absolute path, with \-escapes.
    std::string unescaped;
    // A backslash is dropped and the character after it taken literally, so `a\$b` becomes `a$b`.
    // A backslash at the very end has nothing to escape and is kept.
    for (size_t i = 0; i < v.size(); ++i) {
      if (v[i] == '\\' && i + 1 < v.size()) ++i;
      unescaped += v[i];
    }
    if (unescaped.rfind("$HOME", 0) == 0) {
      // 5 is the length of "$HOME". What follows must be empty or begin with '/', so "$HOMEX/a" is
      // refused rather than read as a folder beside the home. With home "/home/u", "$HOME/Docs"
      // gives "/home/u/Docs".
      std::string rest = unescaped.substr(5);
      if (!rest.empty() && rest[0] != '/') return std::nullopt;
      if (home.empty()) return std::nullopt;
      // "$HOME/" alone means the home folder itself, which the format uses to say
      // "not set".
      if (rest.empty() || rest == "/") return std::nullopt;
      return std::filesystem::path(home + rest);
    }
    if (!unescaped.empty() && unescaped[0] == '/') return std::filesystem::path(unescaped);
    return std::nullopt;
  }
  return std::nullopt;
}

std::filesystem::path xdg_downloads_dir(const EnvReader& env) {
  auto home = usable_home(env);
  if (auto config = xdg_base(env, "XDG_CONFIG_HOME", ".config")) {
    auto text = fs::read_file(*config / "user-dirs.dirs");
    if (text) {
      // Without a usable home an empty string is passed on: "$HOME/..." entries are then refused,
      // while an absolute entry still works.
      if (auto p = parse_user_dirs_download(*text, home ? home->string() : "")) return *p;
    }
  }
  if (home) return *home / "Downloads";
  return {};
}

LinuxPlatform::LinuxPlatform(EnvReader env) : env_(std::move(env)) {}

Result<ProfileDirs> LinuxPlatform::profile_dirs() const { return xdg_profile_dirs(env_); }

std::filesystem::path LinuxPlatform::default_downloads_dir() const { return xdg_downloads_dir(env_); }

std::optional<BrowserProfileRoot> LinuxPlatform::browser_profile_root(const std::string& source) const {
  auto config = xdg_base(env_, "XDG_CONFIG_HOME", ".config");
  if (!config) return std::nullopt;
  if (source == "chrome") return BrowserProfileRoot{*config / "google-chrome", (*config / "google-chrome").string()};
  if (source == "edge") return BrowserProfileRoot{*config / "microsoft-edge", (*config / "microsoft-edge").string()};
  return std::nullopt;
}

// The second number in statm is the resident size in pages, hence the multiplication: 5000 pages
// of 4096 bytes are 20480000 bytes.
std::optional<uint64_t> LinuxPlatform::resident_memory_bytes() const {
  std::ifstream in("/proc/self/statm");
  uint64_t size = 0, resident = 0;
  if (!(in >> size >> resident)) return std::nullopt;
  return resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

void LinuxPlatform::release_free_memory() {
#ifdef __GLIBC__
  // glibc keeps freed memory in its arenas; trimming returns whole free pages of all of them.
  ::malloc_trim(0);
#endif
}

PowerStatus LinuxPlatform::power_status() const {
  PowerStatus st;
  bool mains_online = false, discharging = false;
  std::error_code ec;
  // If the folder cannot be opened, the error code form yields an empty range instead of throwing,
  // and the machine counts as not on battery.
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/power_supply", ec)) {
    std::string type = read_small_file(entry.path() / "type");
    if (type == "Mains" || type == "USB") {
      if (read_small_file(entry.path() / "online") == "1") mains_online = true;
    } else if (type == "Battery") {
      if (read_small_file(entry.path() / "status") == "Discharging") discharging = true;
    }
  }
  // Needs a discharging battery and no online supply. A desktop without a battery gives false, and
  // so does a laptop whose battery drains while its adapter is online. battery_saver keeps its
  // default of false.
  st.on_battery = discharging && !mains_online;
  return st;
}

Status LinuxPlatform::reveal_file(const std::filesystem::path& path) {
  // Ask the desktop's file manager to select the file; when none answers in time, open
  // the folder instead.
  std::vector<std::string> show = {"dbus-send",
                                   "--session",
                                   "--print-reply",
                                   "--reply-timeout=2000",
                                   "--dest=org.freedesktop.FileManager1",
                                   "/org/freedesktop/FileManager1",
                                   "org.freedesktop.FileManager1.ShowItems",
                                   "array:string:" + file_uri(path),
                                   "string:"};
  std::vector<std::string> open = {"xdg-open", path.parent_path().string()};
  // `show` and `open` own the characters that `a` and `b` point to, so all four must live until
  // spawn_orphan returns. dbus-send runs as the primary because --print-reply makes it wait for
  // the answer, so its exit code can decide whether xdg-open is needed.
  auto a = c_argv(show);
  auto b = c_argv(open);
  return spawn_orphan(a.data(), b.data());
}

std::filesystem::path LinuxPlatform::own_executable() const {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  // The bare name is a last resort, which execvp would look up in PATH.
  if (ec) return "velko";
  return p;
}

Status LinuxPlatform::start_detached(const std::vector<std::string>& argv) {
  // An empty vector would leave only the null terminator, giving execvp no program name.
  if (argv.empty()) return Error("Folyamat indítása sikertelen: üres parancs");
  auto a = c_argv(argv);
  return spawn_orphan(a.data(), nullptr);
}

}  // namespace velko
