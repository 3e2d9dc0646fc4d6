/*
 * Unpacks an xz-compressed tar into a newly made folder and accepts the result only if it holds an
 * executable program and the expected version. unpack_update_archive clears the destination, has
 * unpack_into go through the archive entry by entry, then runs check_unpacked; if either fails,
 * the folder is removed again. Link, type and name checks come before anything is written for an
 * entry, and the archive's top folder is dropped from the paths. The limits on entries and bytes
 * count across the whole archive.
 */
#include "update/unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/text.h"

namespace velko::update {

namespace {

constexpr std::string_view kFailed = "A csomag kicsomagolása sikertelen: ";

struct ArchiveCloser {
  // Runs on every return from unpack_into once the reader exists, and also closes the archive file
  // it opened.
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchiveHandle = std::unique_ptr<archive, ArchiveCloser>;

Error failed(std::string_view why) { return Error(std::string(kFailed) + std::string(why)); }

// The components of `name` after the top folder, or an error. Only "top", "top/" and
// "top/a/b[/]" are accepted; every component must be a real name.
Result<std::vector<std::string>> inside_top(std::string_view name, std::string_view top) {
  if (name.empty()) return failed("névtelen bejegyzés");
  if (name.front() == '/') return failed("abszolút útvonal: " + std::string(name));
  std::vector<std::string> parts;
  size_t start = 0;
  // The `<=` allows one more pass after a trailing slash: "top/a/" yields "top", "a" and an empty
  // last part, which is tolerated. In "top//a" the empty part is not the last one and is an error.
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    std::string_view part = name.substr(start, slash - start);
    const bool last = slash == name.size();
    if (part.empty() && !(last && !parts.empty())) return failed("üres útvonal-elem: " + std::string(name));
    if (part == "." || part == "..") return failed("tiltott útvonal-elem: " + std::string(name));
    if (!part.empty()) parts.emplace_back(part);
    start = slash + 1;
  }
  // The whole first component is compared, so "top2/a" does not pass for "top".
  if (parts.empty() || parts.front() != top) return failed("a csomag mappáján kívüli bejegyzés: " + std::string(name));
  // For the top folder itself this leaves an empty list, which unpack_into handles separately.
  parts.erase(parts.begin());
  return parts;
}

// Joins only the first `count` parts, which must not exceed the list; zero gives `dest` itself.
std::filesystem::path join(const std::filesystem::path& dest, const std::vector<std::string>& parts, size_t count) {
  std::filesystem::path p = dest;
  for (size_t i = 0; i < count; ++i) p /= parts[i];
  return p;
}

// Makes the folders leading to parts[0..count) under `dest`. Nothing in `dest` is a link (the
// unpacker never makes one), so each mkdir lands where its name says.
Status make_folders(const std::filesystem::path& dest, const std::vector<std::string>& parts, size_t count) {
  for (size_t i = 1; i <= count; ++i) {
    const std::filesystem::path p = join(dest, parts, i);
    if (::mkdir(p.c_str(), 0755) == 0) continue;
    struct stat st {};
    // An existing folder is fine, since several entries share parents. lstat does not follow
    // links, so a link to a folder would not count as one.
    if (errno == EEXIST && ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return Error::from_errno(std::string(kFailed) + "mappa létrehozása: " + p.string(), errno);
  }
  return {};
}

// Drops write permission for group and others as well as the set-user-ID, set-group-ID and sticky
// bits, then adds the owner bits. 04777 becomes 0755, and 0444 with owner bits 0600 becomes 0644.
mode_t safe_mode(mode_t mode, mode_t owner) { return (mode & 0755) | owner; }

Status write_entry(archive* a, const std::filesystem::path& path, mode_t mode, uint64_t& total,
                   const UnpackLimits& limits) {
  // O_EXCL makes a second entry of the same name an error instead of overwriting the first. The
  // file stays private to the owner until its content is complete.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Error::from_errno(std::string(kFailed) + "fájl létrehozása: " + path.string(), errno);
  std::vector<char> buffer(65536);
  while (true) {
    la_ssize_t n = archive_read_data(a, buffer.data(), buffer.size());
    if (n < 0) {
      ::close(fd);
      return failed(std::string("olvasási hiba: ") + (archive_error_string(a) ? archive_error_string(a) : "?"));
    }
    if (n == 0) break;
    // Counts the bytes really unpacked, not a size the archive states, and is checked before they
    // are written. `total` belongs to the caller, so the limit covers all files together.
    total += static_cast<uint64_t>(n);
    if (total > limits.max_total_bytes) {
      ::close(fd);
      return failed("a csomag kibontva túl nagy");
    }
    size_t done = 0;
    // write() may take fewer bytes than asked; the loop goes on from where it stopped.
    while (done < static_cast<size_t>(n)) {
      ssize_t w = ::write(fd, buffer.data() + done, static_cast<size_t>(n) - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        int e = errno;
        ::close(fd);
        return Error::from_errno(std::string(kFailed) + "fájl írása: " + path.string(), e);
      }
      done += static_cast<size_t>(w);
    }
  }
  if (::fchmod(fd, safe_mode(mode, 0600)) != 0 || ::close(fd) != 0) {
    return Error::from_errno(std::string(kFailed) + "fájl írása: " + path.string(), errno);
  }
  return {};
}

Status unpack_into(const std::filesystem::path& archive_path, const std::filesystem::path& dest, std::string_view top,
                   const UnpackLimits& limits) {
  ArchiveHandle a(archive_read_new());
  if (!a) return failed("nincs memória");
  // Only xz and tar are enabled, so an archive of another kind, such as a zip, is refused.
  archive_read_support_filter_xz(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_filename(a.get(), archive_path.c_str(), 65536) != ARCHIVE_OK) {
    return failed(std::string("a csomag nem nyitható meg: ") +
                  (archive_error_string(a.get()) ? archive_error_string(a.get()) : "?"));
  }
  uint64_t entries = 0;
  uint64_t total = 0;
  while (true) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // Also stops on libarchive's warnings, not just on its errors.
    if (r != ARCHIVE_OK) {
      return failed(std::string("hibás csomag: ") +
                    (archive_error_string(a.get()) ? archive_error_string(a.get()) : "?"));
    }
    // Exactly max_entries entries pass and the next one fails; folders count too.
    if (++entries > limits.max_entries) return failed("túl sok bejegyzés");
    const char* name = archive_entry_pathname(entry);
    const std::string shown = name ? name : "";
    // Checked apart from the type, because a hard link can be reported as a regular file. Refusing
    // links also upholds what make_folders relies on.
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry)) return failed("hivatkozás: " + shown);
    const mode_t type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR) return failed("nem fájl és nem mappa: " + shown);
    auto parts = inside_top(shown, top);
    if (!parts) return std::move(parts).error();
    if (parts->empty()) {
      if (type != AE_IFDIR) return failed("a csomag mappája nem mappa");
      // Nothing to make: `dest` already stands for the top folder, and its mode is left alone.
      continue;
    }
    const mode_t mode = archive_entry_perm(entry);
    if (type == AE_IFDIR) {
      if (auto st = make_folders(dest, *parts, parts->size()); !st) return st;
      const std::filesystem::path p = join(dest, *parts, parts->size());
      (void)::chmod(p.c_str(), safe_mode(mode, 0700));
      continue;
    }
    // The archive need not list a file's parent folders before it; missing ones are made here.
    if (auto st = make_folders(dest, *parts, parts->size() - 1); !st) return st;
    if (auto st = write_entry(a.get(), join(dest, *parts, parts->size()), mode, total, limits); !st) return st;
  }
  return {};
}

Status check_unpacked(const std::filesystem::path& dest, std::string_view version) {
  struct stat st {};
  const std::filesystem::path program = dest / "velko";
  // lstat makes a link fail the regular-file test. The owner's execute bit comes from the archive,
  // since safe_mode keeps it but does not add it for files.
  if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0) {
    return failed("a csomagban nincs futtatható velko");
  }
  auto text = fs::read_file(dest / "VERSION");
  if (!text) return failed("a csomagban nincs VERSION fájl");
  // The trim allows the file to end in a newline; otherwise the text must match exactly.
  if (trim_unicode(*text) != version)
    return failed("a csomag verziója (" + std::string(trim_unicode(*text)) + ") nem a felkínált (" +
                  std::string(version) + ")");
  return {};
}

}  // namespace

std::string archive_top_folder(std::string_view version) { return "velko-" + std::string(version) + "-linux-x86_64"; }

Status unpack_update_archive(const std::filesystem::path& archive, const std::filesystem::path& dest,
                             std::string_view top_folder, std::string_view version, const UnpackLimits& limits) {
  std::error_code ec;
  // A missing folder is not an error for remove_all, so a first run passes.
  std::filesystem::remove_all(dest, ec);
  if (ec) return Error(std::string(kFailed) + "a régi kibontott mappa nem törölhető: " + dest.string());
  // Makes one level only, so the parent must exist, and fails if something is already there;
  // unpacking therefore starts from an empty folder.
  if (::mkdir(dest.c_str(), 0755) != 0) {
    return Error::from_errno(std::string(kFailed) + "mappa létrehozása: " + dest.string(), errno);
  }
  Status st = unpack_into(archive, dest, top_folder, limits);
  if (st) st = check_unpacked(dest, version);
  // The outcome of this cleanup is not reported, so the caller gets the original error.
  if (!st) std::filesystem::remove_all(dest, ec);
  return st;
}

}  // namespace velko::update
