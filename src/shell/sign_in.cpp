/*
 * Matches a repeated question for a user name and password to the answer a person gave in between,
 * and keeps one unanswered question per tab. An answer is stored under its tab, target and realm,
 * is handed out once, and leaves a mark until the load finishes, so the same question coming back
 * within that load reads as a refusal. The stored answers sit behind a mutex; the waiting
 * questions have no lock of their own.
 */
#include "shell/sign_in.h"

#include "base/text.h"
#include "url/url.h"

namespace velko {
namespace {

// "scheme://host[:port]", or "" for an address without a host.
std::string origin_of(std::string_view address) {
  auto u = url::parse(address);
  if (!u || !u->has_host()) return {};
  return std::string(u->scheme()) + "://" + ascii_lower(u->host());
}

}  // namespace

std::string sign_in_realm(std::string_view realm) { return cut_utf8(std::string(realm), 200); }

std::string sign_in_target(const SignInAsk& ask) {
  if (ask.proxy) return "proxy " + ascii_lower(ask.proxy_host);
  return origin_of(ask.url);
}

std::string sign_in_host(const SignInAsk& ask) {
  if (ask.proxy) return ask.proxy_host;
  auto u = url::parse(ask.url);
  if (!u || !u->has_host()) return ask.url;
  return ascii_lower(u->host());
}

SignInAnswers::Key SignInAnswers::key_of(const SignInAsk& ask) { return Key{ask.tab, sign_in_target(ask), ask.realm}; }

void SignInAnswers::give(const SignInAsk& ask, Credentials credentials) {
  std::lock_guard lock(mutex_);
  answers_[key_of(ask)] = std::move(credentials);
}

SignInAnswers::Outcome SignInAnswers::take(const SignInAsk& ask) {
  const Key key = key_of(ask);
  std::lock_guard lock(mutex_);
  Outcome out;
  if (auto it = answers_.find(key); it != answers_.end()) {
    out.fill = std::move(it->second);
    answers_.erase(it);
    // The mark tells a refusal from a first question: without it, a wrong password would look like
    // no answer given yet.
    used_[ask.tab] = key;
    return out;
  }
  if (auto used = used_.find(ask.tab); used != used_.end() && used->second == key) {
    out.refused = true;
    // A refusal is reported once; a further repeat without a new answer gets neither a fill nor a
    // refusal.
    used_.erase(used);
  }
  return out;
}

void SignInAnswers::load_finished(TabId tab) {
  std::lock_guard lock(mutex_);
  used_.erase(tab);
}

void SignInAnswers::forget_tab(TabId tab) {
  std::lock_guard lock(mutex_);
  used_.erase(tab);
  for (auto it = answers_.begin(); it != answers_.end();) {
    it = it->first.tab == tab ? answers_.erase(it) : std::next(it);
  }
}

bool SignInPrompts::ask(uint64_t id, SignInAsk ask, bool refused) {
  auto it = waiting_.find(ask.tab);
  if (it != waiting_.end() && sign_in_target(it->second.ask) == sign_in_target(ask) &&
      it->second.ask.realm == ask.realm) {
    // Once set, the refusal stays, because take reports it a single time and the next repeat
    // arrives with false.
    it->second.refused = it->second.refused || refused;
    return false;
  }
  const TabId tab = ask.tab;
  // A question for another target or realm takes the tab's place here, and closing the old id then
  // finds nothing.
  waiting_[tab] = SignInPrompt{id, std::move(ask), refused};
  return true;
}

std::optional<SignInPrompt> SignInPrompts::waiting(TabId tab) const {
  auto it = waiting_.find(tab);
  if (it == waiting_.end()) return std::nullopt;
  return it->second;
}

std::optional<SignInPrompt> SignInPrompts::close(uint64_t id) {
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    if (it->second.id != id) continue;
    SignInPrompt out = std::move(it->second);
    waiting_.erase(it);
    return out;
  }
  return std::nullopt;
}

void SignInPrompts::page_changed(TabId tab, std::string_view url) {
  auto it = waiting_.find(tab);
  if (it == waiting_.end() || it->second.ask.proxy) return;
  if (origin_of(it->second.ask.url) != origin_of(url)) waiting_.erase(it);
}

void SignInPrompts::tab_closed(TabId tab) { waiting_.erase(tab); }

}  // namespace velko
