#pragma once

#include <string>

namespace velko {

enum class ViewKind { Chrome, Hud, Content };

// Who or what started a navigation, as the engine reports it.
enum class NavigationCause {
  Shell,        // the browser's own load: typed address, menu, homepage, waking or reopening a tab
  Link,         // a link or a script setting the location
  Form,         // a form submission
  Redirect,     // a server or client redirect
  Reload,       // reloading the current entry
  BackForward,  // a step through the view's own history
  Other,
};

struct NavigationRequest {
  ViewKind view = ViewKind::Content;
  NavigationCause cause = NavigationCause::Other;
  std::string target_url;
  std::string current_url;  // the document the navigation starts from ("" for none)
  bool main_frame = true;
};

// Internal pages hold the user's history and settings and can change them, so only the
// browser and the internal pages themselves may open them: never a web page's link,
// script, form, frame or redirect. The chrome and HUD views show only what the shell gave
// them. Steps through a view's own history and reloads are allowed: they only return to
// pages the user already had open there.
bool navigation_allowed(const NavigationRequest& request);

}  // namespace velko
