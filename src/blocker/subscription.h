#pragma once

// Filter-list subscriptions: which lists the profile follows, what a cached list's record
// holds, and the few readings of a list text the refresh needs (is it a list at all, when
// does it want to be fetched again). No network and no files here: the shell's list keeper
// does the fetching and the writing.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace velko::blocker {

inline constexpr std::string_view kEasyListUrl = "https://easylist.to/easylist/easylist.txt";
inline constexpr std::string_view kEasyPrivacyUrl = "https://easylist.to/easylist/easyprivacy.txt";

// A list unless it says otherwise ("! Expires: 4 days").
inline constexpr std::chrono::seconds kDefaultListExpiry = std::chrono::hours(4 * 24);

struct Subscription {
  std::string url;
  bool enabled = true;
  bool operator==(const Subscription&) const = default;
};

// The profile's lists, in the order the settings page shows them (filter_lists.json).
struct FilterListConfig {
  std::vector<Subscription> lists;
  bool operator==(const FilterListConfig&) const = default;
};

// EasyList and EasyPrivacy, both on: a profile without its own file follows these.
FilterListConfig default_filter_lists();

// Reads filter_lists.json: {"lists": [{"url": "https://...", "enabled": true}, ...]}.
// Unknown members are skipped; a list whose address is not a usable https address, or a
// repeated address, fails the whole text (the caller then keeps the defaults).
Result<FilterListConfig> parse_filter_lists(std::string_view json_text);
std::string filter_lists_to_json(const FilterListConfig& config);

// An address a list may be fetched from: https, a host, no white space or control
// characters, at most 2048 bytes.
bool valid_list_url(std::string_view url);

// When the list wants to be fetched again, from its "! Expires:" header line ("4 days",
// "12 hours", "1 day (update frequency)"), kept between one hour and thirty days; the
// default when the list has no such line in its first 50 lines.
std::chrono::seconds list_expiry(std::string_view list_text);

// Whether a response body is a filter list: fails with the reason (in the log's Hungarian)
// for an empty body, binary data, an HTML or JSON document, or text without one rule line.
Status check_list_text(std::string_view body);

// The number of rule lines of a list (what the settings page shows).
size_t count_rules(std::string_view list_text);

// What the cache keeps beside a list's text (<name>.json next to <name>.txt).
struct ListState {
  std::string etag;
  std::string last_modified;
  int64_t fetched_at = 0;  // Unix seconds of the last good answer (200 or 304); 0: never
  int64_t checked_at = 0;  // Unix seconds of the last attempt, good or not
  int64_t expires_secs = kDefaultListExpiry.count();
  uint64_t rules = 0;
  uint64_t text_hash = 0;  // content_hash of the cached text; 0: no text cached
  std::string error;       // why the last attempt kept the cached copy; empty after a good one
  bool operator==(const ListState&) const = default;
};
Result<ListState> parse_list_state(std::string_view json_text);
std::string list_state_to_json(const ListState& state);

// When the list is next due (Unix seconds): at once when it was never fetched, else when
// it expires; a failed attempt waits at least `retry` before the next.
int64_t list_due_at(const ListState& state, std::chrono::seconds retry = std::chrono::hours(1));

// The cache file stem of a list address: 16 hex digits of its hash.
std::string list_cache_name(std::string_view url);

// A 64-bit FNV-1a hash of the bytes, to tell list texts apart (not a security measure).
uint64_t content_hash(std::string_view bytes);

}  // namespace velko::blocker
