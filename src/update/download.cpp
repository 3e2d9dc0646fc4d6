#include "update/download.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "base/fs.h"
#include "base/log.h"
#include "base/text.h"
#include "update/semver.h"
#include "update/thread_name.h"

namespace velko::update {

namespace {

constexpr log::Logger kLog("velko_update");

constexpr size_t kCopyBuffer = 65536;
// A progress event once at least this many bytes arrived since the last one: enough for a
// smooth bar, few enough not to flood the HUD.
constexpr uint64_t kProgressEvery = 262144;

// "MSI" stays as it is; "telepítő" starts a sentence with a capital letter.
std::string sentence_start(const std::string& kind) {
  std::string s = kind;
  if (!s.empty()) s[0] = to_ascii_upper(s[0]);
  return s;
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

// Writes everything, retrying interrupted writes; 0 or the errno of the failure.
int write_all(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

// Every step up to UpdateReady; the error's context is the failed step's text.
// The offered version must be a release after the running one: a feed cannot roll the
// browser back, even with a package the publisher once signed.
Status check_offered_version(const DownloadConfig& config, const PackageOffer& offer) {
  auto offered = parse_version(offer.version);
  if (!offered) return Error("A felkínált verzió érvénytelen: " + offer.version);
  auto current = parse_version(config.current_version);
  if (!current) return Error("aktuális verzió parse hiba: " + current.error().display());
  if (compare(*offered, *current) <= 0) {
    return Error("A felkínált verzió (" + to_string(*offered) + ") nem újabb a futónál (" + to_string(*current) + ")");
  }
  return {};
}

Result<std::filesystem::path> fetch_and_verify(const DownloadConfig& config, const PackageOffer& offer,
                                               const std::filesystem::path& path, const PostDownloadEvent& post) {
  const std::string kind = sentence_start(config.package.kind);
  const std::string& url = offer.url;
  if (auto st = check_offered_version(config, offer); !st) return std::move(st).error();

  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty()) {
    if (auto st = fs::create_directories(folder); !st) {
      return std::move(st).error().wrap("Letöltés könyvtár létrehozása: " + folder.string());
    }
  }

  auto response = HttpResponse::get(url, {{"User-Agent", std::string(kUpdaterUserAgent)}}, config.http);
  if (!response) return Error(kind + " letöltés hívás sikertelen: " + response.error().display());

  std::optional<uint64_t> total;
  if (auto length = (*response)->header("Content-Length")) total = parse_content_length(*length);

  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Error::from_errno(kind + " fájl létrehozása: " + path.string(), errno);

  std::vector<char> buffer(kCopyBuffer);
  uint64_t received = 0;
  uint64_t since_report = 0;
  while (true) {
    auto n = (*response)->read(buffer.data(), buffer.size());
    if (!n) {
      ::close(fd);
      remove_quietly(path);
      return std::move(n).error().wrap(kind + " letöltés olvasási hiba");
    }
    if (*n == 0) break;
    if (int e = write_all(fd, buffer.data(), *n); e != 0) {
      ::close(fd);
      remove_quietly(path);
      return Error::from_errno(kind + " fájl írása", e);
    }
    received += *n;
    since_report += *n;
    if (since_report >= kProgressEvery) {
      post(UpdateProgress{received, total});
      since_report = 0;
    }
  }
  post(UpdateProgress{received, total});
  if (::close(fd) != 0) {
    int e = errno;
    remove_quietly(path);
    return Error::from_errno(kind + " fájl írása", e);
  }
  // The received size is not compared with Content-Length: the signature decides whether
  // the file is the publisher's package.

  if (!config.verifier) {
    remove_quietly(path);
    return Error("A telepítő aláírása nem ellenőrizhető");
  }
  if (auto st = config.verifier->verify(offer, path); !st) {
    remove_quietly(path);
    return std::move(st).error();
  }
  if (!config.stage) return path;
  auto staged = config.stage(offer, path);
  remove_quietly(path);
  return staged;
}

}  // namespace

std::filesystem::path installer_path(const std::filesystem::path& cache_dir, const UpdatePackage& package) {
  // The feed's version never becomes part of a path: a versioned package name gets a fixed word.
  return cache_dir / "updates" / asset_name_for(package, "update");
}

std::optional<uint64_t> parse_content_length(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

void download_installer(const DownloadConfig& config, const PackageOffer& offer, const std::filesystem::path& path,
                        const PostDownloadEvent& post) {
  auto ready = fetch_and_verify(config, offer, path, post);
  if (!ready) {
    kLog.warn("Frissítés letöltése sikertelen",
              {{"error", ready.error()}, {"url", offer.url}, {"version", offer.version}});
    post(UpdateError{"Letöltés sikertelen: " + ready.error().context()});
    return;
  }
  post(UpdateReady{ready->string()});
}

bool start_installer_download(DownloadConfig config, PackageOffer offer, std::filesystem::path path,
                              PostDownloadEvent post) {
  try {
    std::thread([config = std::move(config), offer = std::move(offer), path = std::move(path), post = std::move(post)] {
      name_current_thread("velko-update-download");
      download_installer(config, offer, path, post);
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace velko::update
