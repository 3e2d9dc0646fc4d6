/*
 * Makes a file name from a page's title or host and claims it in the download folder.
 * pdf_base_name cleans the text, pdf_file_name adds a clash number and the extension, and
 * reserve_pdf_file counts upward until a new file can be created. That file is left on disk, empty
 * and closed, so the returned path is already taken when the caller gets it.
 */
#include "shell/pdf_file.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "base/text.h"
#include "url/url.h"

namespace velko {
namespace {

// Counted in bytes: with " (9999).pdf" added, a cleaned name stays well under the 255 bytes common
// file systems allow.
constexpr size_t kMaxBaseBytes = 100;
constexpr int kMaxClashes = 10000;

bool refused_in_names(char32_t c) {
  if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) return true;
  switch (c) {
    case U'/':
    case U'\\':
    case U':':
    case U'*':
    case U'?':
    case U'"':
    case U'<':
    case U'>':
    case U'|':
    case U'\u200b':
    case U'\u200e':
    case U'\u200f':
    case U'\u202a':
    case U'\u202b':
    case U'\u202c':
    case U'\u202d':
    case U'\u202e':
    case U'\ufeff': return true;
    default: return false;
  }
}

bool is_space(char32_t c) {
  return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\u00a0' || c == U'\u2028' || c == U'\u2029' ||
         c == U'\u3000';
}

std::string clean(std::string_view text) {
  std::string out;
  bool space = false;
  // There is no increment here because decode_utf8 moves `i` past the character it read.
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    const char32_t c = decode_utf8(text, i);
    if (is_space(c) || refused_in_names(c)) {
      // A refused character between words parts them like a space.
      space = true;
      continue;
    }
    // A real U+FFFD takes three bytes in UTF-8 and is kept; a length of one marks a failed decode.
    if (c == 0xfffd && i - start == 1) continue;  // a byte that was not UTF-8
    // The pending space is written only ahead of a kept character, so runs collapse and none
    // trails: "a / b" becomes "a b".
    std::string piece = (space && !out.empty() ? " " : "") + std::string(text.substr(start, i - start));
    space = false;
    // A piece is a whole character, so the cut never splits a UTF-8 sequence.
    if (out.size() + piece.size() > kMaxBaseBytes) break;
    out += piece;
  }
  // No hidden file, nothing an argument parser takes for an option, no name Windows trims.
  size_t lead = 0;
  while (lead < out.size() && (out[lead] == '.' || out[lead] == '-' || out[lead] == ' ')) ++lead;
  // Trimming can leave nothing, as with "...", and pdf_base_name then tries its next source.
  out.erase(0, lead);
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  return out;
}

bool reserved_on_windows(std::string_view name) {
  std::string upper;
  for (char c : name) upper += (c >= 'a' && c <= 'z') ? char(c - 32) : c;
  static constexpr std::array<std::string_view, 4> kPlain{"CON", "PRN", "AUX", "NUL"};
  for (std::string_view r : kPlain)
    if (upper == r) return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

}  // namespace

std::string pdf_base_name(std::string_view title, std::string_view url) {
  std::string base = clean(title);
  if (base.empty()) {
    if (auto u = url::parse(url); u && u->has_host()) base = clean(u->hostname());
  }
  if (base.empty()) base = "oldal";
  // Tested after the fallbacks, so it covers whichever source gave the name: "con" becomes "con_".
  if (reserved_on_windows(base)) base += '_';
  return base;
}

std::string pdf_file_name(std::string_view base, int clash) {
  std::string name(base);
  if (clash > 0) name += " (" + std::to_string(clash) + ")";
  return name + ".pdf";
}

Result<std::filesystem::path> reserve_pdf_file(const std::filesystem::path& folder, std::string_view base) {
  if (folder.empty()) return Error("Nincs letöltési mappa a PDF-nek");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Error("A letöltési mappa nem hozható létre: " + folder.string() + " (" + ec.message() + ")");
  for (int clash = 0; clash < kMaxClashes; ++clash) {
    std::filesystem::path path = folder / pdf_file_name(base, clash);
    // "x": made only when no file of that name exists, checked by the system itself.
    if (std::FILE* f = std::fopen(path.string().c_str(), "wx")) {
      std::fclose(f);
      return path;
    }
    // Only a taken name is worth another number; other failures, such as a denied write, would
    // likely repeat for each one.
    if (errno != EEXIST) {
      return Error("A PDF fájl nem hozható létre: " + path.string() + " (" + std::generic_category().message(errno) +
                   ")");
    }
  }
  return Error("Nincs szabad fájlnév a PDF-nek: " + folder.string());
}

}  // namespace velko
