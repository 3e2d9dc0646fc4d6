#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "store/history_store.h"

// Copies the web bookmarks of another browser's profiles into this browser's bookmarks.
// The other browser's files are only read, never written.
namespace velko {

enum class ImportSource { Chrome, Edge };

// The lower-case name messages and logs use: "chrome" or "edge".
std::string_view import_source_name(ImportSource source);

// The folder that holds the other browser's profiles ("Default", "Profile 1", ...) and
// how an error message names it (the platform layer knows where each browser keeps it).
struct ProfilesFolder {
  std::filesystem::path user_data;
  std::string display;
};

// A node of the other browser's "Bookmarks" file: a link or a folder of nodes.
struct BookmarkNode {
  enum class Kind { Url, Folder };
  Kind kind = Kind::Url;
  std::string name;                    // Url only
  std::string url;                     // Url only
  std::vector<BookmarkNode> children;  // Folder only
};

// The "Bookmarks" file as far as the import reads it: the root nodes in file order.
struct BookmarksFile {
  std::vector<std::pair<std::string, BookmarkNode>> roots;
};

// Reads the file strictly: an object with a "roots" object whose members are nodes; a
// node is an object whose "type" is "url" (with string "name" and "url") or "folder"
// (with an array "children"). Any other shape makes the whole file invalid. Members the
// import does not use are ignored.
Result<BookmarksFile> parse_bookmarks_file(std::string_view text);

// The (url, name) pairs of every link whose URL starts with "http://" or "https://",
// depth first, folders in array order.
std::vector<std::pair<std::string, std::string>> collect_web_bookmarks(const BookmarksFile& file);

// Orders profile directories: "Default" is 0, "Profile N" is N when N is a decimal that
// fits 32 bits (a leading "+" allowed), anything else comes last (4294967295).
uint32_t profile_sort_key(std::string_view directory_name);

// The "Bookmarks" files of the profiles directly inside `user_data`, in profile order
// (key, then the directory name's bytes). A profile is a directory named "Default" or
// "Profile ..." that contains a regular file "Bookmarks".
std::vector<std::filesystem::path> find_profile_bookmark_files(const std::filesystem::path& user_data);

// The counters of one run. `added` is the number of rows actually inserted.
struct ImportReport {
  uint64_t profiles = 0;
  uint64_t seen = 0;
  uint64_t added = 0;
  std::vector<std::string> profile_errors;  // "<path>: <error>" for each unreadable profile
};

// Runs the import into `store`. `folder` is nullopt when the platform cannot say where
// the browser keeps its profiles. Fails when no profile file exists, and when every
// profile was unreadable and no web bookmark was found.
Result<ImportReport> import_bookmarks_report(HistoryStore& store, ImportSource source,
                                             const std::optional<ProfilesFolder>& folder);

// The same, reporting only the number of bookmarks added.
Result<uint64_t> import_bookmarks(HistoryStore& store, ImportSource source,
                                  const std::optional<ProfilesFolder>& folder);

}  // namespace velko
