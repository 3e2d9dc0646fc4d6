// The settings page's filter lists: its changes reach the list keeper, and the lists go
// back to the page after each change and after each pass of the keeper.
#include "base/log.h"
#include "shell/filter_list_page.h"
#include "shell/internal_pages.h"
#include "shell/shell.h"

namespace velko {
namespace {

constexpr log::Logger kLog("velko_shell");

}  // namespace

// Goes by the address the tab shows now; a missing sender or a tab that is gone counts as a no.
bool Shell::settings_page_sent(std::optional<TabId> sender) const {
  if (!sender) return false;
  auto tab = tabs.get(*sender);
  return tab && is_internal_url(tab->url) && route_internal_url(tab->url) == InternalRoute::Settings;
}

void Shell::on_filter_lists_message(const protocol::FromUi& message, std::optional<TabId> sender) {
  namespace m = protocol::from_ui;
  const auto type = protocol::from_ui_type_name(protocol::kind_of(message));
  if (!settings_page_sent(sender)) {
    kLog.warn("Szűrőlista-üzenet csak a beállítások oldaláról fogadható el", {{"type", type}});
    return;
  }
  if (!filter_lists) {
    push_filter_lists(std::string("A szűrőlisták nem érhetők el"));
    return;
  }
  Status st;
  if (const auto* add = std::get_if<m::FiltersAdd>(&message)) {
    st = filter_lists->add_list(add->url);
  } else if (const auto* en = std::get_if<m::FiltersEnable>(&message)) {
    st = filter_lists->set_list_enabled(en->url, en->enabled);
  } else if (const auto* rules = std::get_if<m::FiltersUserRules>(&message)) {
    st = filter_lists->set_user_rules(rules->text);
  } else if (std::holds_alternative<m::FiltersRefresh>(message)) {
    // This only wakes the keeper's thread and has no result, so `st` keeps its initial value; the
    // outcome of the downloads comes with a later push.
    filter_lists->refresh_now();
  }
  if (!st) {
    kLog.warn("Szűrőlista módosítása sikertelen", {{"type", type}, {"error", st.error()}});
    // The lists go along with the error: a change whose saving failed may already be in the
    // keeper's memory, and the page should show what is in force.
    push_filter_lists(st.error().display());
    return;
  }
  kLog.info("Szűrőlisták módosítva", {{"type", type}});
  push_filter_lists(std::nullopt);
}

void Shell::push_filter_lists(std::optional<std::string> error) {
  auto active = tabs.active();
  // push_to_active sends to whichever tab is in front, so that tab is checked, not the one that
  // sent the message. If the user has moved on, the update is dropped instead of reaching another
  // page.
  if (!settings_page_sent(active)) return;
  protocol::to_ui::FilterListsUpdate update =
      filter_lists ? filter_lists_update(filter_lists->status(), filter_lists->user_rules(), std::move(error))
                   : filter_lists_update({}, std::string(), std::move(error));
  push_to_active(update);
}

}  // namespace velko
