/*
 * Imports bookmarks from another browser's profile folders into the history store. Profile files
 * are found and put in a fixed order, each is read, checked as UTF-8, parsed into a tree and
 * flattened to (url, name) pairs, and the pairs are inserted one by one. A profile that fails is
 * noted in the report while the others go on. Within a file the parser is strict: one malformed
 * node rejects that whole profile.
 */
#include "store/bookmark_import.h"

#include <algorithm>
#include <limits>
#include <system_error>
#include <unordered_set>

#include "base/fs.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "url/url.h"

namespace velko {

namespace {

constexpr log::Logger kLog("velko_store");

// The largest key, so profiles without a usable number sort last, among themselves by name.
constexpr uint32_t kOtherProfileKey = std::numeric_limits<uint32_t>::max();

// Gives the position of `at`, so callers pass the value that best locates the problem.
Error shape_error(std::string_view what, const json::Value& at) {
  return Error(std::string(what) + " at line " + std::to_string(at.line) + " column " + std::to_string(at.column));
}

// The one member of this name; a repeated member is as invalid as a missing one, since
// the file would mean two different things to two readers.
Result<const json::Value*> unique_member(const json::Value& object, std::string_view key) {
  const json::Value* found = nullptr;
  for (const auto& [name, value] : object.members) {
    if (name != key) continue;
    if (found != nullptr) return shape_error("duplicate member \"" + std::string(key) + "\"", value);
    found = &value;
  }
  // Success with a null pointer means that the member is absent; callers must check for the error
  // first and then for null.
  return found;
}

// The returned pointer is never null and points into the parsed document, so it is valid only
// while that document lives. A missing member is reported at the enclosing object, a wrong kind at
// the member itself.
Result<const json::Value*> required_member(const json::Value& object, std::string_view key, json::Kind kind,
                                           std::string_view kind_name) {
  auto member = unique_member(object, key);
  if (!member) return std::move(member).error();
  const json::Value* v = *member;
  if (v == nullptr) return shape_error("missing member \"" + std::string(key) + "\"", object);
  if (v->kind != kind) return shape_error("member \"" + std::string(key) + "\" is not " + std::string(kind_name), *v);
  return v;
}

// Depth is bounded by the JSON reader's nesting limit, so the recursion is too.
Result<BookmarkNode> parse_node(const json::Value& v) {
  if (!v.is_object()) return shape_error("bookmark node is not an object", v);
  auto type = required_member(v, "type", json::Kind::String, "a string");
  if (!type) return std::move(type).error();
  BookmarkNode node;
  if ((*type)->text == "url") {
    node.kind = BookmarkNode::Kind::Url;
    auto name = required_member(v, "name", json::Kind::String, "a string");
    if (!name) return std::move(name).error();
    auto url = required_member(v, "url", json::Kind::String, "a string");
    if (!url) return std::move(url).error();
    node.name = (*name)->text;
    node.url = (*url)->text;
    return node;
  }
  if ((*type)->text == "folder") {
    node.kind = BookmarkNode::Kind::Folder;
    auto children = required_member(v, "children", json::Kind::Array, "an array");
    if (!children) return std::move(children).error();
    node.children.reserve((*children)->items.size());
    for (const auto& item : (*children)->items) {
      auto child = parse_node(item);
      if (!child) return std::move(child).error();
      node.children.push_back(std::move(*child));
    }
    return node;
  }
  // An unknown type is an error, not a skipped node, and it travels up through every enclosing
  // folder to fail the file.
  return shape_error("unknown bookmark node type \"" + (*type)->text + "\"", **type);
}

// Walks depth first in file order and flattens the tree: folder names are lost, and each pair is
// the URL followed by the name.
void collect(const BookmarkNode& node, std::vector<std::pair<std::string, std::string>>& out) {
  if (node.kind == BookmarkNode::Kind::Folder) {
    for (const auto& child : node.children) collect(child, out);
    return;
  }
  // Exact lower-case prefixes: "javascript:", "chrome:", "file:" and even "HTTP://" stay
  // out, as do the other browser's internal pages.
  if (url::is_web_url(node.url)) out.emplace_back(node.url, node.name);
}

// The trailing space matters: "Profile 2" matches and "Profiles" does not. Text after the space
// need not be a number; profile_sort_key puts such names last.
bool is_profile_name(std::string_view name) { return name == "Default" || name.starts_with("Profile "); }

std::string not_found_message(std::string_view source, std::string_view folder_display) {
  const char sep = static_cast<char>(std::filesystem::path::preferred_separator);
  std::string pattern(folder_display);
  pattern += sep;
  pattern += "<Profil>";
  pattern += sep;
  pattern += "Bookmarks";
  return "Nem található " + std::string(source) + " könyvjelző fájl (`" + pattern +
         "`). Telepítve van a böngésző és van legalább egy profil?";
}

// The web bookmarks of one profile's file, or that profile's error.
Result<std::vector<std::pair<std::string, std::string>>> read_profile(const std::filesystem::path& path) {
  auto bytes = fs::read_file(path);
  if (!bytes) return std::move(bytes).error().wrap("Bookmarks olvasása sikertelen: " + path.string());
  // Checked before parsing, so badly encoded text gets its own message and never reaches the
  // store.
  if (!is_valid_utf8(*bytes)) {
    return Error("Bookmarks olvasása sikertelen: " + path.string(), Error("a fájl nem érvényes UTF-8 szöveg"));
  }
  auto file = parse_bookmarks_file(*bytes);
  if (!file) return std::move(file).error().wrap("Bookmarks JSON parse hiba");
  return collect_web_bookmarks(*file);
}

}  // namespace

std::string_view import_source_name(ImportSource source) {
  switch (source) {
    case ImportSource::Chrome: return "chrome";
    case ImportSource::Edge: return "edge";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new source is left out.
  return "chrome";
}

Result<BookmarksFile> parse_bookmarks_file(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return std::move(doc).error();
  if (!doc->is_object()) return shape_error("the file is not an object", *doc);
  auto roots = required_member(*doc, "roots", json::Kind::Object, "an object");
  if (!roots) return std::move(roots).error();
  BookmarksFile file;
  // The views point at member names inside `doc`, which outlives this set.
  std::unordered_set<std::string_view> names;
  for (const auto& [name, value] : (*roots)->members) {
    // Repeated root names are refused, like repeated members elsewhere; the roots keep their file
    // order.
    if (!names.insert(name).second) return shape_error("duplicate root \"" + name + "\"", value);
    auto node = parse_node(value);
    if (!node) return std::move(node).error();
    file.roots.emplace_back(name, std::move(*node));
  }
  return file;
}

std::vector<std::pair<std::string, std::string>> collect_web_bookmarks(const BookmarksFile& file) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [name, node] : file.roots) collect(node, out);
  return out;
}

// Orders by number instead of by text: "Profile 2" gives 2 and "Profile 10" gives 10, while a byte
// comparison would put "Profile 10" first. "Default" gives 0 and leads.
uint32_t profile_sort_key(std::string_view name) {
  if (name == "Default") return 0;
  if (!name.starts_with("Profile ")) return kOtherProfileKey;
  std::string_view digits = name.substr(8);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return kOtherProfileKey;
  // Wider than the result, so one more digit cannot overflow before the range check below: n is at
  // most 4294967295 when multiplied by 10. "Profile 4294967296" therefore falls back to the key
  // for other names.
  uint64_t n = 0;
  for (char c : digits) {
    if (!is_ascii_digit(c)) return kOtherProfileKey;
    n = n * 10 + static_cast<uint64_t>(c - '0');
    if (n > std::numeric_limits<uint32_t>::max()) return kOtherProfileKey;
  }
  return static_cast<uint32_t>(n);
}

std::vector<std::filesystem::path> find_profile_bookmark_files(const std::filesystem::path& user_data) {
  struct Found {
    uint32_t key;
    std::string name;
    std::filesystem::path bookmarks;
  };
  std::vector<Found> found;
  std::error_code ec;
  std::filesystem::directory_iterator it(user_data, ec);
  // A folder that cannot be opened looks the same as one without profiles; the caller reports both
  // as not found.
  if (ec) return {};
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (!is_profile_name(name)) continue;
    // Separate from `ec`, so an entry that cannot be examined is skipped without ending the
    // listing.
    std::error_code entry_ec;
    if (!std::filesystem::is_directory(it->path(), entry_ec)) continue;
    std::filesystem::path bookmarks = it->path() / "Bookmarks";
    if (!std::filesystem::is_regular_file(bookmarks, entry_ec)) continue;
    // Braced initialisers are evaluated left to right, so the key is computed before `name` is
    // moved away.
    found.push_back(Found{profile_sort_key(name), std::move(name), std::move(bookmarks)});
  }
  // Directory listings have no guaranteed order. The sort makes repeated imports behave alike, and
  // it decides which profile's title is used for a shared URL.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.key != b.key) return a.key < b.key;
    return a.name < b.name;  // std::string compares bytes as unsigned char
  });
  std::vector<std::filesystem::path> paths;
  paths.reserve(found.size());
  for (auto& f : found) paths.push_back(std::move(f.bookmarks));
  return paths;
}

Result<ImportReport> import_bookmarks_report(HistoryStore& store, ImportSource source,
                                             const std::optional<ProfilesFolder>& folder) {
  const std::string_view source_name = import_source_name(source);
  std::vector<std::filesystem::path> files;
  if (folder) files = find_profile_bookmark_files(folder->user_data);
  if (files.empty()) return Error(not_found_message(source_name, folder ? folder->display : "…"));

  ImportReport report;
  report.profiles = files.size();
  // Spans all profiles and compares URLs exactly as stored, so the first profile that has a URL
  // supplies its name.
  std::unordered_set<std::string> handled;
  for (const auto& path : files) {
    auto pairs = read_profile(path);
    if (!pairs) {
      const Error& err = pairs.error();
      kLog.warn("profil olvasása sikertelen", {{"error", err}, {"path", path.string()}});
      // The list the user sees keeps the fixed texts; the log line above has the detail.
      report.profile_errors.push_back(path.string() + ": " + err.context());
      continue;
    }
    // Counts before duplicates are removed: profiles with 3 and 2 bookmarks, one of them shared,
    // give seen = 5 but at most 4 added.
    report.seen += pairs->size();
    for (const auto& [url, name] : *pairs) {
      // The URL is marked before the insert, so one that the store fails to take is not tried
      // again from a later profile.
      if (!handled.insert(url).second) continue;
      auto added = store.insert_bookmark_if_absent(url, name);
      if (!added) {
        kLog.warn("add_bookmark hiba", {{"error", added.error()}, {"url", url}});
        // A failed insert is only logged; it appears neither in `added` nor in `profile_errors`.
        continue;
      }
      if (*added) ++report.added;
    }
  }

  // Profile errors fail the import only when no web bookmark was seen at all. Otherwise they stay
  // in the report beside the counts, and profiles that are merely empty give a successful report
  // with zeros.
  if (report.seen == 0 && !report.profile_errors.empty()) {
    std::string joined;
    for (size_t i = 0; i < report.profile_errors.size(); ++i) {
      if (i > 0) joined += "; ";
      joined += report.profile_errors[i];
    }
    return Error("Egyik " + std::string(source_name) + " profil sem olvasható: " + joined);
  }
  kLog.info("könyvjelző import kész",
            {{"source", source_name}, {"profiles", report.profiles}, {"seen", report.seen}, {"new", report.added}});
  return report;
}

Result<uint64_t> import_bookmarks(HistoryStore& store, ImportSource source,
                                  const std::optional<ProfilesFolder>& folder) {
  auto report = import_bookmarks_report(store, source, folder);
  if (!report) return std::move(report).error();
  // Only the count is passed on; callers that need the errors of single profiles must use
  // import_bookmarks_report.
  return report->added;
}

}  // namespace velko
