/*
 * Forwards the shell's address conversions to the functions in the url namespace and keeps no
 * state; resolve passes on just the address member of the result it gets there.
 */
#include "shell/address.h"

#include "url/address.h"

namespace velko::address {

std::string resolve(std::string_view text, std::string_view search_template) {
  return url::resolve_address(text, search_template).address;
}
std::string to_load_url(std::string_view u) { return url::to_load_url(u); }
std::string display_url(std::string_view u) { return url::display_url(u); }
bool is_new_tab_url(std::string_view text) { return url::is_new_tab_url(text); }
std::string homepage_or_default(std::string_view homepage) { return url::homepage_or_default(homepage); }

}  // namespace velko::address
