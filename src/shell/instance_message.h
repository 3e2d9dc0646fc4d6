#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

// What a second start of VELKO tells the one already running for the same profile: the
// addresses to open. Any local program can write to the socket, so the receiver holds the
// message to the same rules as a command line, with a size limit.
namespace velko::instance {

inline constexpr std::string_view kHeader = "velko-open 1";
inline constexpr size_t kMaxMessageBytes = 64 * 1024;
inline constexpr size_t kMaxUrls = 100;
// The receiver's one-line answers.
inline constexpr std::string_view kAccepted = "ok\n";
inline constexpr std::string_view kRejected = "refused\n";

// The header line, one address per line, and an empty line that closes the message.
std::string encode(const std::vector<std::string>& urls);

enum class Progress { Incomplete, Complete };
// Whether `received` holds a whole message yet (it ends with the closing empty line);
// a message over the size limit is an error at once, so a writer cannot make the
// receiver buffer without end.
Result<Progress> progress(std::string_view received);

// The addresses of a complete message, each resolved again as a command-line argument
// and kept only if that leaves it unchanged; an error for a wrong header, a line that is
// not an address, or more than `kMaxUrls` of them.
Result<std::vector<std::string>> decode(std::string_view message);

// Where the running instance of the profile whose data folder is `data_dir` listens, and
// the lock file it holds while it runs: inside `runtime_dir`/velko, named after a hash of
// the data folder, so each profile has its own.
struct Endpoint {
  std::filesystem::path folder;
  std::filesystem::path socket;
  std::filesystem::path lock;
};
Endpoint endpoint(const std::filesystem::path& runtime_dir, const std::filesystem::path& data_dir);

// `$XDG_RUNTIME_DIR` when it is an absolute path, else `fallback` (the profile's cache folder).
std::filesystem::path runtime_dir(const char* xdg_runtime_dir, const std::filesystem::path& fallback);

// The longest socket path the system takes (sun_path less its terminating zero).
inline constexpr size_t kMaxSocketPath = 107;

}  // namespace velko::instance
