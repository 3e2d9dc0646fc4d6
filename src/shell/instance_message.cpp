/*
 * Carries a list of addresses between two starts as text and works out the socket and lock paths
 * where they meet. The sender calls encode; the receiver asks progress after reading whether the
 * closing empty line is there, then hands the whole text to decode, which runs progress again and
 * checks each line. No state is kept between calls.
 */
#include "shell/instance_message.h"

#include <cstdint>
#include <cstdio>

#include "shell/launch_args.h"

namespace velko::instance {
namespace {
constexpr std::string_view kEnd = "\n\n";
}

// An address must hold no newline, since lines are the only separators. An empty list gives the
// header and an empty line, which decode reads back as no addresses.
std::string encode(const std::vector<std::string>& urls) {
  std::string out(kHeader);
  out += '\n';
  for (const auto& u : urls) {
    out += u;
    out += '\n';
  }
  out += '\n';
  return out;
}

Result<Progress> progress(std::string_view received) {
  const size_t end = received.find(kEnd);
  if (end == std::string_view::npos) {
    // Without an end by now, the closing pair could only finish past the limit, so waiting for
    // more is pointless.
    if (received.size() >= kMaxMessageBytes) return Error("A megnyitási kérés túl nagy");
    return Progress::Incomplete;
  }
  if (end + kEnd.size() > kMaxMessageBytes) return Error("A megnyitási kérés túl nagy");
  return Progress::Complete;
}

Result<std::vector<std::string>> decode(std::string_view message) {
  auto state = progress(message);
  if (!state) return std::move(state).error();
  if (*state != Progress::Complete) return Error("A megnyitási kérés csonka");
  const size_t header_end = message.find('\n');
  if (message.substr(0, header_end) != kHeader) return Error("A megnyitási kérés fejléce hibás");
  // The first empty line must also be the last two bytes.
  if (message.find(kEnd) + kEnd.size() != message.size())
    return Error("A megnyitási kérés vége után további adat érkezett");
  std::vector<std::string> urls;
  size_t pos = header_end + 1;
  while (true) {
    // Never npos: progress has found the closing empty line, and the loop stops there.
    const size_t nl = message.find('\n', pos);
    const std::string_view line = message.substr(pos, nl - pos);
    if (line.empty()) break;
    if (urls.size() == kMaxUrls) return Error("A megnyitási kérés túl sok címet tartalmaz");
    auto resolved = launch::resolve_argument(line);
    if (!resolved || *resolved != line) return Error("A megnyitási kérés nem webcímet tartalmaz");
    urls.emplace_back(line);
    pos = nl + 1;
  }
  return urls;
}

Endpoint endpoint(const std::filesystem::path& runtime_dir, const std::filesystem::path& data_dir) {
  // FNV-1a over the folder's path: stable across starts and short enough for a socket name.
  uint64_t hash = 0xcbf29ce484222325ull;
  std::filesystem::path folder = data_dir.lexically_normal();
  if (!folder.has_filename() && folder != folder.root_path()) folder = folder.parent_path();  // "a/b/" is "a/b"
  // Unsigned, so bytes above 127 are not sign-extended into the hash's upper bits.
  for (unsigned char c : folder.string()) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  // Sixteen hex digits and the terminating zero.
  char name[17];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  Endpoint e;
  e.folder = runtime_dir / "velko";
  e.socket = e.folder / (std::string(name) + ".sock");
  e.lock = e.folder / (std::string(name) + ".lock");
  return e;
}

std::filesystem::path runtime_dir(const char* xdg_runtime_dir, const std::filesystem::path& fallback) {
  if (xdg_runtime_dir && *xdg_runtime_dir) {
    std::filesystem::path p(xdg_runtime_dir);
    if (p.is_absolute()) return p;
  }
  return fallback;
}

}  // namespace velko::instance
