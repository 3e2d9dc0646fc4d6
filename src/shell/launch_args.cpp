/*
 * Turns command-line arguments into a single-flag action, a refusal with its message, or the list
 * of addresses to open. parse_arguments walks the arguments in order and hands each one that is
 * not an option to resolve_argument; the first that fails discards the addresses gathered so far.
 * Nothing here prints, exits or opens a tab: the caller acts on the returned Request.
 */
#include "shell/launch_args.h"

#include "base/text.h"
#include "shell/browser_args.h"
#include "url/address.h"
#include "url/url.h"

namespace velko::launch {
namespace {

// The address box's search template does not matter here: a search is refused, whatever
// engine would run it.
constexpr std::string_view kNoSearch = "{query}";

bool has_control_character(std::string_view text) {
  for (char c : text) {
    // Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative and so count as
    // control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> resolve_argument(std::string_view arg) {
  if (has_control_character(arg)) return std::nullopt;
  if (arg.starts_with('/')) {
    auto file = url::parse(arg, "file:///");
    if (!file) return std::nullopt;
    return file->href();
  }
  auto resolved = url::resolve_address(arg, kNoSearch);
  switch (resolved.kind) {
    case url::AddressKind::Blank:
    case url::AddressKind::Search: return std::nullopt;
    // Internal addresses must return here, since the scheme test below would refuse them.
    case url::AddressKind::Internal: return resolved.address;
    case url::AddressKind::Url:
    case url::AddressKind::Host:
    case url::AddressKind::HostPort: break;
  }
  auto parsed = url::parse(resolved.address);
  if (!parsed) return std::nullopt;
  const std::string_view scheme = parsed->scheme();
  if (scheme != "http" && scheme != "https" && scheme != "file") return std::nullopt;
  return parsed->href();
}

Request parse_arguments(const std::vector<std::string>& args) {
  Request request;
  // Only a lone flag matches; "--version x" reaches the loop and is refused there.
  if (args.size() == 1 && args[0] == "--version") return {Action::Version, {}, {}};
  if (args.size() == 1 && args[0] == "--help") return {Action::Help, {}, {}};
  bool options_ended = false;
  for (const auto& arg : args) {
    if (!options_ended && arg == "--") {
      options_ended = true;
      continue;
    }
    if (!options_ended && arg.starts_with('-')) {
      const bool known = arg == "--version" || arg == "--help";
      return {Action::Refuse,
              {},
              known ? "velko: a(z) " + arg + " kapcsoló csak egyedül állhat (velko --help)"
                    : "velko: ismeretlen kapcsoló: " + arg + " (velko --help)"};
    }
    auto url = resolve_argument(arg);
    if (!url) {
      // The message replaces such an argument with a fixed note, keeping its raw control bytes out
      // of the output.
      std::string shown = has_control_character(arg) ? "(vezérlőkaraktert tartalmaz)" : "\"" + arg + "\"";
      return {Action::Refuse,
              {},
              "velko: " + shown + " nem webcím — adj meg egy címet, pl. https://example.com (velko --help)"};
    }
    request.urls.push_back(std::move(*url));
  }
  return request;
}

std::string version_line() { return "velko " + std::string(kVersion); }

std::string help_line() {
  return "Használat: velko [--version | --help] [--] [URL…] — minden URL új lapon nyílik meg; ha a VELKO már fut, "
         "annak az ablakában";
}

}  // namespace velko::launch
