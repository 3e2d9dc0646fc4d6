#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velko::fs {

// The whole file as bytes.
Result<std::string> read_file(const std::filesystem::path& path);

// Writes `bytes` to a temporary file next to `path`, flushes it to disk and renames it
// over `path`, so a crash never leaves a half-written file behind. The file stays what
// it was: a symbolic link is written through to its target, the permissions of an
// existing file carry over, and a read-only file is not replaced (an error, EACCES).
// The error's context is `context` (the caller's Hungarian text); its cause is the
// system error.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes, std::string context);

// Whether the file's metadata can be read (normally: whether it exists).
bool metadata_readable(const std::filesystem::path& path);

// Creates the directory and its missing parents; an existing directory is success.
Status create_directories(const std::filesystem::path& path);

}  // namespace velko::fs
