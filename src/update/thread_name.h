#pragma once

#include <string_view>

namespace velko::update {

// Names the calling thread for debuggers and /proc. Linux keeps only the first 15 bytes
// ("velko-update-ch" for "velko-update-check").
void name_current_thread(std::string_view name);

}  // namespace velko::update
