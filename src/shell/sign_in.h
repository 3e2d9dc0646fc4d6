#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shell/tabs.h"

namespace velko {

// A server (HTTP basic or digest authentication) or a proxy asks a tab's request for a
// user name and password.
struct SignInAsk {
  TabId tab = 0;
  std::string url;  // the request's address
  std::string realm;
  bool proxy = false;
  std::string proxy_host;  // the proxy that asks, for proxy sign-in
  bool operator==(const SignInAsk&) const = default;
};

struct Credentials {
  std::string user;
  std::string password;
};

// The realm a server names, as the browser keeps, logs and shows it: a server may send
// any length, so it is cut to a line's worth.
std::string sign_in_realm(std::string_view realm);

// Who asks: the request's origin ("https://host:port"), or "proxy <host>".
std::string sign_in_target(const SignInAsk& ask);
// The host the dialog names: the proxy, or the request's host with its port when it has one.
std::string sign_in_host(const SignInAsk& ask);

// The answers the person gave, each used once: the engine's question is synchronous, so
// the first one is cancelled at once (the engine shows the server's refusal meanwhile);
// once the person answers, the page is loaded again and the repeated question takes the
// stored answer. Nothing is written anywhere. The engine glue asks while the engine
// waits, so every member is thread-safe.
class SignInAnswers {
 public:
  // The answer to the tab's next question from the same target and realm.
  void give(const SignInAsk& ask, Credentials credentials);

  struct Outcome {
    std::optional<Credentials> fill;  // the answer, now forgotten
    // The server asked again after this tab's answer for the same target and realm was
    // given in the same load: it refused the user name or the password.
    bool refused = false;
  };
  Outcome take(const SignInAsk& ask);
  // The tab's page finished loading: an answer given before counts as accepted.
  void load_finished(TabId tab);
  void forget_tab(TabId tab);

 private:
  struct Key {
    TabId tab = 0;
    std::string target;
    std::string realm;
    auto operator<=>(const Key&) const = default;
  };
  static Key key_of(const SignInAsk& ask);
  mutable std::mutex mutex_;
  std::map<Key, Credentials> answers_;
  std::map<TabId, Key> used_;  // the answer each tab used in its current load
};

// A question waiting for the person, shown over its tab like the page dialogs.
struct SignInPrompt {
  uint64_t id = 0;
  SignInAsk ask;
  bool refused = false;
};

// Each tab's waiting question: at most one, the newest.
class SignInPrompts {
 public:
  // Queues the question; false when the same one already waits (the engine repeats it
  // for every request of the page), which keeps the waiting one and its id.
  bool ask(uint64_t id, SignInAsk ask, bool refused);
  std::optional<SignInPrompt> waiting(TabId tab) const;
  // The person answered or cancelled question `id`; null when no such question waits.
  std::optional<SignInPrompt> close(uint64_t id);
  // The tab committed a document at `url`: a question from another origin is dropped
  // (the page that needed it is gone); a proxy's question stays.
  void page_changed(TabId tab, std::string_view url);
  void tab_closed(TabId tab);

 private:
  std::map<TabId, SignInPrompt> waiting_;
};

}  // namespace velko
