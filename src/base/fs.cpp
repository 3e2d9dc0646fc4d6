#include "base/fs.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>

namespace velko::fs {

Result<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error::from_errno("Fájl olvasása sikertelen: " + path.string(), errno);
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return Error::from_errno("Fájl olvasása sikertelen: " + path.string(), errno);
  return ss.str();
}

namespace {

// The file a write to `path` must change: a symbolic link is followed to its target
// (also a target that does not exist yet), so the link the user made stays a link.
std::filesystem::path write_target(const std::filesystem::path& path) {
  std::filesystem::path p = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(p, ec)) || ec) return p;
    std::filesystem::path to = std::filesystem::read_symlink(p, ec);
    if (ec) return p;
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  return p;  // a loop: the rename below fails with the system's own error
}

}  // namespace

#ifdef _WIN32
namespace {

Error win32_error(std::string context, DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (n && text) {
    int len = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    if (len > 0) {
      message.resize(static_cast<size_t>(len));
      ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), message.data(), len, nullptr, nullptr);
    }
  }
  if (text) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' ')) {
    message.pop_back();
  }
  return Error(std::move(context), Error(message + " (os error " + std::to_string(code) + ")"));
}

}  // namespace

// The same promise as on POSIX: the bytes reach the disk in a file next to the target, which
// then replaces the target in one step. MoveFileExW with MOVEFILE_WRITE_THROUGH returns only
// once the rename is on disk; MOVEFILE_REPLACE_EXISTING makes it replace an existing file.
Status write_file_atomic(const std::filesystem::path& link, std::string_view bytes, std::string context) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path path = write_target(link);
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    return win32_error(std::move(context), ERROR_ACCESS_DENIED);
  }
  std::filesystem::path tmp = path;
  tmp += L".tmp-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
  HANDLE h = ::CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win32_error(std::move(context), ::GetLastError());
  auto fail = [&](DWORD code) {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    ::DeleteFileW(tmp.c_str());
    return win32_error(std::move(context), code);
  };
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(h, bytes.data() + done, chunk, &written, nullptr)) return fail(::GetLastError());
    done += written;
  }
  if (!::FlushFileBuffers(h)) return fail(::GetLastError());
  if (!::CloseHandle(h)) {
    h = INVALID_HANDLE_VALUE;
    return fail(::GetLastError());
  }
  h = INVALID_HANDLE_VALUE;
  if (!::MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail(::GetLastError());
  }
  return {};
}

bool metadata_readable(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return ::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != 0;
}

#else
Status write_file_atomic(const std::filesystem::path& link, std::string_view bytes, std::string context) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path path = write_target(link);
  struct stat old {};
  const bool existed = ::stat(path.c_str(), &old) == 0;
  // Renaming over a file needs only a writable folder: a file the user made read-only
  // would be replaced all the same. Nobody may write it, so neither do we (root included).
  if (existed && S_ISREG(old.st_mode) &&
      ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0)) {
    return Error::from_errno(std::move(context), EACCES);
  }
  std::filesystem::path tmp = path;
  tmp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Error::from_errno(std::move(context), errno);
  // The new file keeps the old one's permissions (a private 0600 stays private).
  if (existed && ::fchmod(fd, old.st_mode & 07777) != 0) {
    int e = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return Error::from_errno(std::move(context), e);
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      return Error::from_errno(std::move(context), e);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return Error::from_errno(std::move(context), e);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return Error::from_errno(std::move(context), e);
  }
  return {};
}

bool metadata_readable(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}
#endif

Status create_directories(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return Error("Könyvtár létrehozása sikertelen: " + path.string(), Error(ec.message()));
  if (!std::filesystem::is_directory(path, ec)) {
    return Error("Könyvtár létrehozása sikertelen: " + path.string(),
                 Error(std::error_code(ENOTDIR, std::generic_category()).message()));
  }
  return {};
}

}  // namespace velko::fs
