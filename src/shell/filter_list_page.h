#pragma once

// What the settings page shows of the filter lists, as its message and as the data island
// the page is served with.

#include <optional>
#include <string>
#include <vector>

#include "protocol/to_ui.h"
#include "shell/filter_lists.h"

namespace velko {

protocol::to_ui::FilterListsUpdate filter_lists_update(const std::vector<FilterListStatus>& lists,
                                                       std::string user_rules, std::optional<std::string> error);

// The island of the settings page: the "filters.update" message's JSON text; for no
// keeper, an empty list.
std::string filter_lists_json(const FilterLists* keeper);

}  // namespace velko
