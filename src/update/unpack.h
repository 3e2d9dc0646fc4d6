#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/result.h"

// Unpacking a per-user archive (tar + xz) that an update brought. Its signature was checked,
// but the unpacker trusts nothing it reads: every entry must lie inside the archive's one top
// folder, be a plain file or folder, and the whole must stay within fixed sizes.
namespace velko::update {

struct UnpackLimits {
  uint64_t max_total_bytes = 1ull << 30;  // all files together, as unpacked
  uint64_t max_entries = 20000;
};

// The top folder of the per-user archive of `version`: "velko-<version>-linux-x86_64".
std::string archive_top_folder(std::string_view version);

// Unpacks `archive` into the new folder `dest` (its parent must exist; an old `dest` is removed
// first): the entries of `top_folder`, without that first component. Refused, with nothing left
// behind: an entry outside `top_folder`, an absolute name, a "." or ".." component, any link,
// device or other special entry, more than the limits allow. Modes keep only the owner's and
// the read and execute bits of the others; the result must hold the program "velko" and a
// "VERSION" file naming `version`. Errors start with "A csomag kicsomagolása sikertelen".
Status unpack_update_archive(const std::filesystem::path& archive, const std::filesystem::path& dest,
                             std::string_view top_folder, std::string_view version, const UnpackLimits& limits = {});

}  // namespace velko::update
