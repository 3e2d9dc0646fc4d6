/*
 * Converts the keeper's list states and the user's own rules into the settings page's update
 * message, or into its JSON text.
 */
#include "shell/filter_list_page.h"

namespace velko {

protocol::to_ui::FilterListsUpdate filter_lists_update(const std::vector<FilterListStatus>& lists,
                                                       std::string user_rules, std::optional<std::string> error) {
  protocol::to_ui::FilterListsUpdate out;
  // The values fill the message's fields by position, so their order must match its declaration.
  for (const FilterListStatus& l : lists) out.lists.push_back({l.url, l.enabled, l.rules, l.updated_at, l.error});
  out.user_rules = std::move(user_rules);
  out.error = std::move(error);
  return out;
}

std::string filter_lists_json(const FilterLists* keeper) {
  if (!keeper) return protocol::to_json(protocol::ToUi(protocol::to_ui::FilterListsUpdate{}));
  return protocol::to_json(protocol::ToUi(filter_lists_update(keeper->status(), keeper->user_rules(), std::nullopt)));
}

}  // namespace velko
