#pragma once

#include <string>
#include <string_view>

// The address conversions the controller uses, all from the URL layer.
namespace velko::address {

// What the address box's text resolves to: an internal page as typed, a text that parses
// as an absolute URL, a bare host with "https://", or a search with `search_template`.
std::string resolve(std::string_view text, std::string_view search_template);
// The form a view loads: a leading "velko://" becomes "http://velko.".
std::string to_load_url(std::string_view url);
// The form the address box shows: the alias hosts of the internal pages back in the
// velko form; anything else unchanged.
std::string display_url(std::string_view url);
bool is_new_tab_url(std::string_view text);
// The homepage setting trimmed, or the new-tab page when it is blank.
std::string homepage_or_default(std::string_view homepage);

}  // namespace velko::address
