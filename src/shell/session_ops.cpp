#include "base/log.h"
#include "shell/address.h"
#include "shell/shell.h"

namespace velko {
namespace {
constexpr log::Logger kLog("velko_session");
}

void Shell::save_session() {
  // While the previous run's tabs wait for an answer, its file stays as it is: another
  // crash before the answer offers them again.
  if (!session_writer || session_offer) return;
  session_writer->update(session_to_json(session_of(tabs.snapshot(), tabs.active(), false)));
}

void Shell::end_session() {
  if (!session_writer) return;
  if (session_offer) {
    // Not answered: the previous run's tabs stay on offer for the next start.
    (void)session_writer->flush();
    session_writer.reset();
    return;
  }
  if (auto st = session_writer->finish(session_to_json(session_of(tabs.snapshot(), tabs.active(), true))); !st) {
    kLog.warn("munkamenet mentése kilépéskor sikertelen", {{"error", st.error()}});
  }
}

TabId Shell::add_session_tabs(const SavedSession& session) {
  std::optional<TabId> target;
  std::vector<TabId> added;
  for (size_t i = 0; i < session.tabs.size(); ++i) {
    const TabId id = tabs.open(session.tabs[i].url);
    tabs.set_title(id, session.tabs[i].title);
    added.push_back(id);
    if (i == session.active) target = id;
  }
  if (!target) target = added.front();
  // Only the active tab loads now; the others wake when activated, so the length of the
  // session costs the start nothing but the strip's entries.
  for (TabId id : added) {
    if (id != *target) tabs.set_state(id, TabState::Sleeping);
  }
  return *target;
}

void Shell::restore_session(const SavedSession& session) {
  if (session.tabs.empty()) return;
  // The start's lone new-tab page makes way for the restored tabs.
  std::optional<TabId> replaced;
  if (const auto list = tabs.snapshot(); list.size() == 1 && address::is_new_tab_url(list.front().url)) {
    replaced = list.front().id;
  }
  const TabId target = add_session_tabs(session);
  kLog.info("munkamenet visszaállítva", {{"tabs", session.tabs.size()}});
  if (replaced) {
    drop_view(*replaced);
    (void)tabs.close(*replaced);
  }
  activate_tab(target);  // lays out, pushes, and saves
}

}  // namespace velko
