#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <initializer_list>

#include "base/result.h"

// Opening a connection to the profile's database the same way for every store that uses it.
namespace velko::store_detail {

// Runs SQL that returns no rows; the error carries SQLite's message.
Status exec(sqlite3* db, const char* sql);

enum class OpenMode {
  // Creates the file (and its folder) when missing: the store that owns the file.
  Create,
  // The owning store has made the file; a second connection never creates one of its own.
  Existing,
};

// Opens the file, sets the busy timeout, then runs each setup statement (pragmas and
// schema) in order. On any failure the connection is closed and the error names the file.
Result<sqlite3*> open_database(const std::filesystem::path& path, OpenMode mode,
                               std::initializer_list<const char*> setup);

}  // namespace velko::store_detail
