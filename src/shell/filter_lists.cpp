/*
 * Keeps the subscribed filter lists, caches their texts and states on disk, and hands the engines
 * compiled from them to the shared blocker. Settings calls change the configuration under mu_,
 * save it and wake the worker thread, which does the downloading and rebuilding in run_pass. One
 * hash decides on rebuilding: source_key of what is wanted against current_key_, the key of what
 * the target runs. load_compiled accepts a stored engine by the same key and should run before
 * start, or a pass could be replacing the engines at the same time.
 */
#include "shell/filter_lists.h"

#include <algorithm>
#include <system_error>

#include "base/fs.h"
#include "base/log.h"
#include "blocker/compiled_engine.h"
#include "update/thread_name.h"

namespace velko {

namespace {

constexpr log::Logger kLog("velko_blocker");

std::filesystem::path list_text_path(const FilterListPaths& p, const std::string& url) {
  return p.filters_dir() / (blocker::list_cache_name(url) + ".txt");
}
std::filesystem::path list_state_path(const FilterListPaths& p, const std::string& url) {
  return p.filters_dir() / (blocker::list_cache_name(url) + ".json");
}

// The result depends on the order of the parts, so the same lists in another order give another
// key. The unsigned multiplication simply wraps.
uint64_t mix_key(uint64_t key, std::string_view part) {
  // Each part's length goes in too, so ("ab", "c") and ("a", "bc") differ.
  key = (key ^ blocker::content_hash(part)) * 1099511628211ull;
  return (key ^ part.size()) * 1099511628211ull;
}

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

FilterLists::FilterLists(Options options, std::shared_ptr<blocker::AdblockEngine> target)
    : options_(std::move(options)), target_(std::move(target)) {
  // The clock can be supplied by the caller; otherwise it is the system time in whole seconds
  // since the epoch, the unit the due times are compared in.
  if (!options_.now) {
    options_.now = [] {
      return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
    };
  }
  // The defaults go in first and give way only to a file that parses. A missing file is the normal
  // first run and logs nothing.
  config_ = blocker::default_filter_lists();
  if (fs::metadata_readable(options_.paths.lists_file())) {
    auto text = fs::read_file(options_.paths.lists_file());
    auto parsed = text ? blocker::parse_filter_lists(*text) : Result<blocker::FilterListConfig>(text.error());
    if (parsed) {
      config_ = std::move(parsed).value();
    } else {
      kLog.warn("filter_lists.json olvasása sikertelen — az alapértelmezett listák maradnak",
                {{"error", parsed.error()}});
    }
  }
  if (fs::metadata_readable(options_.paths.user_rules_file())) {
    if (auto text = fs::read_file(options_.paths.user_rules_file())) user_rules_ = std::move(text).value();
  }
  // Disabled lists are read too, so that switching one on can use its cached text at once.
  for (const blocker::Subscription& s : config_.lists) states_[s.url] = read_state(s.url);
  // Stands for an engine of the embedded list alone, which the target is taken to run at first.
  // With no cached text and no own rules, source_key gives this same value and nothing is built.
  current_key_ = source_key(blocker::FilterListConfig{}, {}, std::string());
}

FilterLists::~FilterLists() {
  {
    // stop_ is set under the lock so that the worker cannot miss it between testing its condition
    // and going to sleep. The join waits for a running pass to finish, since stop_ is looked at
    // only between passes.
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// Each failure returns an empty state, as if the list had never been fetched.
blocker::ListState FilterLists::read_state(const std::string& url) const {
  auto path = list_state_path(options_.paths, url);
  if (!fs::metadata_readable(path)) return {};
  auto text = fs::read_file(path);
  if (!text) return {};
  auto state = blocker::parse_list_state(*text);
  if (!state) return {};
  // A record without its text (removed by hand, or the write of the text was lost) means
  // nothing is cached: the list is fetched afresh, without conditions.
  if (state->text_hash && !fs::metadata_readable(list_text_path(options_.paths, url))) return {};
  return std::move(state).value();
}

uint64_t FilterLists::source_key(const blocker::FilterListConfig& config,
                                 const std::map<std::string, blocker::ListState>& states,
                                 const std::string& user_rules) const {
  // The tag and the embedded list are part of every key, so changing either makes a stored engine
  // file stale.
  uint64_t key = mix_key(14695981039346656037ull, "velko-lists-1");
  key = mix_key(key, blocker::embedded_list());
  for (const blocker::Subscription& s : config.lists) {
    auto it = states.find(s.url);
    // Only enabled lists with a cached text count; a `text_hash` of 0 means there is none. rebuild
    // picks its texts by the same test, and the two have to stay alike, or the key would not
    // describe the engine.
    if (!s.enabled || it == states.end() || !it->second.text_hash) continue;
    key = mix_key(key, s.url);
    key = mix_key(key, std::to_string(it->second.text_hash));
  }
  if (!user_rules.empty()) key = mix_key(mix_key(key, "user"), user_rules);
  return key;
}

bool FilterLists::load_compiled() {
  auto started = std::chrono::steady_clock::now();
  uint64_t key;
  {
    std::lock_guard lock(mu_);
    key = source_key(config_, states_, user_rules_);
    if (key == current_key_) return false;  // nothing beyond the embedded list yet
  }
  const auto path = options_.paths.engine_file();
  if (!fs::metadata_readable(path)) return false;
  auto bytes = fs::read_file(path);
  if (!bytes) return false;
  auto loaded = blocker::load_engine_file(*bytes);
  if (!loaded) {
    kLog.warn("A tárolt szűrőmotor sérült vagy régi — újraépül", {{"error", loaded.error()}});
    return false;
  }
  if (loaded->source_key != key) {
    kLog.info("A tárolt szűrőmotor más listákból készült — újraépül");
    return false;
  }
  // Read before the engine is moved out on the next line.
  size_t rules = loaded->network->stats().network_rules;
  target_->replace_engine(std::move(loaded->network));
  target_->replace_cosmetic(std::move(loaded->cosmetic));
  {
    std::lock_guard lock(mu_);
    // The key taken at the start is stored, not a fresh one: if settings changed while loading,
    // the next pass sees a difference and rebuilds.
    current_key_ = key;
  }
  kLog.info("Szűrőmotor betöltve a gyorsítótárból", {{"rules", rules}, {"elapsed_ms", ms_since(started)}});
  return true;
}

void FilterLists::start() {
  try {
    thread_ = std::thread([this] { worker(); });
  } catch (const std::system_error& e) {
    // Without the thread the program goes on with the engines it has; the destructor's joinable
    // check covers this case.
    kLog.warn("A szűrőlisták frissítő szála nem indult", {{"error", e.what()}});
  }
}

void FilterLists::worker() {
  update::name_current_thread("velko-filters");
  std::unique_lock lock(mu_);
  // The first pass waits for the delay so as not to burden startup, but a change or a refresh cuts
  // the wait short.
  if (cv_.wait_for(lock, options_.first_delay, [this] { return stop_ || force_ || changed_; }) && stop_) return;
  while (!stop_) {
    bool force = force_;
    // Cleared before the pass and under the lock: a request arriving during the pass sets its flag
    // again and the wait below ends at once. Clearing afterwards would lose it.
    force_ = changed_ = false;
    lock.unlock();
    run_pass(force);
    lock.lock();
    // The next pass: when the earliest enabled list is due, or at once on demand.
    int64_t next = options_.now() + 24 * 3600;
    for (const blocker::Subscription& s : config_.lists)
      if (s.enabled) next = std::min(next, blocker::list_due_at(states_[s.url]));
    // With no enabled list the wait is a day, 86400 seconds. A list already overdue by 10 seconds
    // would give -10, which is raised to 1 so that the loop does not spin.
    auto wait = std::chrono::seconds(std::max<int64_t>(next - options_.now(), 1));
    cv_.wait_for(lock, wait, [this] { return stop_ || force_ || changed_; });
  }
}

void FilterLists::run_pass(bool force) {
  blocker::FilterListConfig config;
  {
    std::lock_guard lock(mu_);
    // The pass works on copies, so that settings calls and status() do not wait for the network.
    config = config_;
  }
  bool fetched_any = false;
  for (const blocker::Subscription& s : config.lists) {
    if (!s.enabled) continue;
    blocker::ListState state;
    {
      std::lock_guard lock(mu_);
      state = states_[s.url];
    }
    // `force` overrides the due time but not the enabled flag tested above.
    if (!force && blocker::list_due_at(state) > options_.now()) continue;
    fetch(s, state);
    fetched_any = true;
    std::lock_guard lock(mu_);
    states_[s.url] = state;
  }
  std::map<std::string, blocker::ListState> states;
  std::string user_rules;
  uint64_t key;
  bool rebuild_needed;
  {
    std::lock_guard lock(mu_);
    // Read again, as settings may have changed during the downloads. Taking the configuration,
    // states, rules and key under one lock makes the key describe exactly what rebuild receives.
    config = config_;
    states = states_;
    user_rules = user_rules_;
    key = source_key(config, states, user_rules);
    rebuild_needed = key != current_key_;
  }
  if (rebuild_needed) rebuild(config, states, user_rules, key);
  // A failed download also counts, because its error and check time are new to the page.
  if (fetched_any || rebuild_needed) {
    std::function<void()> notify;
    {
      std::lock_guard lock(mu_);
      notify = on_change_;
    }
    // Called without the lock, since the callback may well ask for status(), which takes mu_
    // itself.
    if (notify) notify();
  }
}

// Works on the caller's copy of the state and takes no lock. On any failure only the check time
// and the error change: the validators, the hash and the cached text stay a matching set, and the
// list goes on blocking.
void FilterLists::fetch(const blocker::Subscription& list, blocker::ListState& state) {
  const FilterListPaths& p = options_.paths;
  state.checked_at = options_.now();
  auto keep = [&](const std::string& why, std::string_view log_line) {
    state.error = why;
    kLog.warn(log_line, {{"url", list.url}, {"error", why}});
    (void)fs::create_directories(p.filters_dir());
    (void)fs::write_file_atomic(list_state_path(p, list.url), blocker::list_state_to_json(state),
                                "A szűrőlista állapotának mentése sikertelen");
  };
  update::HttpHeaders headers;
  // Conditions only when the text they describe is still cached.
  if (state.text_hash) {
    if (!state.etag.empty()) headers.emplace_back("If-None-Match", state.etag);
    if (!state.last_modified.empty()) headers.emplace_back("If-Modified-Since", state.last_modified);
  }
  auto response = update::HttpResponse::get(list.url, headers, options_.http);
  if (!response) {
    keep(response.error().display(), "Szűrőlista letöltése sikertelen — a tárolt példány marad");
    return;
  }
  if ((*response)->status() == 304) {
    // The text and its hash are as before, so the key does not move and this list causes no
    // rebuild.
    state.fetched_at = state.checked_at;
    state.error.clear();
    kLog.info("Szűrőlista nem változott", {{"url", list.url}});
    (void)fs::write_file_atomic(list_state_path(p, list.url), blocker::list_state_to_json(state),
                                "A szűrőlista állapotának mentése sikertelen");
    return;
  }
  if ((*response)->status() != 200) {
    keep("HTTP " + std::to_string((*response)->status()), "Szűrőlista letöltése sikertelen — a tárolt példány marad");
    return;
  }
  auto body = (*response)->read_all(options_.max_list_bytes);
  if (!body) {
    keep(body.error().display(), "Szűrőlista letöltése sikertelen — a tárolt példány marad");
    return;
  }
  // A 200 answer can still be something else, such as a network's login page. Refusing it before
  // the write keeps the good copy.
  if (auto ok = blocker::check_list_text(*body); !ok) {
    keep("nem szűrőlista: " + ok.error().display(), "A válasz nem szűrőlista — a tárolt példány marad");
    return;
  }
  if (auto st = fs::create_directories(p.filters_dir()); !st) {
    keep(st.error().display(), "Szűrőlista mentése sikertelen — a tárolt példány marad");
    return;
  }
  // The text is written before its state. If the run ends in between, the old validators merely
  // cause another download; the other way round, a new ETag beside the old text could bring a 304
  // and keep the old text in use.
  if (auto st = fs::write_file_atomic(list_text_path(p, list.url), *body, "A szűrőlista mentése sikertelen"); !st) {
    keep(st.error().display(), "Szűrőlista mentése sikertelen — a tárolt példány marad");
    return;
  }
  state.etag = (*response)->header("ETag").value_or("");
  state.last_modified = (*response)->header("Last-Modified").value_or("");
  state.fetched_at = state.checked_at;
  state.expires_secs = blocker::list_expiry(*body).count();
  state.rules = blocker::count_rules(*body);
  // A changed hash is what makes run_pass rebuild; an identical body leaves the key alone.
  state.text_hash = blocker::content_hash(*body);
  state.error.clear();
  (void)fs::write_file_atomic(list_state_path(p, list.url), blocker::list_state_to_json(state),
                              "A szűrőlista állapotának mentése sikertelen");
  kLog.info("Szűrőlista frissítve", {{"url", list.url}, {"rules", state.rules}, {"bytes", body->size()}});
}

void FilterLists::rebuild(const blocker::FilterListConfig& config,
                          const std::map<std::string, blocker::ListState>& states, const std::string& user_rules,
                          uint64_t key) {
  auto started = std::chrono::steady_clock::now();
  std::vector<std::string> texts;
  std::vector<std::string> lines = blocker::rule_lines(blocker::embedded_list());
  for (const blocker::Subscription& s : config.lists) {
    auto it = states.find(s.url);
    if (!s.enabled || it == states.end() || !it->second.text_hash) continue;
    auto text = fs::read_file(list_text_path(options_.paths, s.url));
    if (!text) {
      kLog.warn("A tárolt szűrőlista nem olvasható", {{"url", s.url}, {"error", text.error()}});
      continue;
    }
    auto more = blocker::rule_lines(*text);
    lines.insert(lines.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  auto own = blocker::rule_lines(user_rules);
  lines.insert(lines.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
  // The views point into the strings of `lines`, so they are taken after the last insertion, which
  // could have moved them, and `lines` must outlive both builds.
  std::vector<std::string_view> views(lines.begin(), lines.end());
  std::shared_ptr<const blocker::FilterEngine> engine = blocker::FilterEngine::build(views);
  std::shared_ptr<const blocker::CosmeticEngine> cosmetic = blocker::CosmeticEngine::build(views);
  const double build_ms = ms_since(started);
  std::string file = blocker::compile_engine_file(*engine, cosmetic.get(), key);
  (void)fs::create_directories(options_.paths.filters_dir());
  // A failed save costs only a rebuild at the next start; the new engines still go into use below.
  if (auto st = fs::write_file_atomic(options_.paths.engine_file(), file, "A szűrőmotor mentése sikertelen"); !st)
    kLog.warn("A szűrőmotor mentése sikertelen", {{"error", st.error()}});
  const size_t rules = engine->stats().network_rules;
  target_->replace_engine(std::move(engine));
  target_->replace_cosmetic(std::move(cosmetic));
  {
    std::lock_guard lock(mu_);
    // Set after the engines are in place, so that current_key_ does not claim an engine the target
    // has yet to receive.
    current_key_ = key;
  }
  kLog.info("Szűrőmotor újraépítve", {{"rules", rules}, {"build_ms", build_ms}, {"bytes", file.size()}});
}

// Either flag ends the worker's wait, but only force_ makes it fetch lists that are not yet due.
void FilterLists::wake(bool force) {
  {
    std::lock_guard lock(mu_);
    (force ? force_ : changed_) = true;
  }
  cv_.notify_all();
}

void FilterLists::refresh_now() { wake(true); }

Status FilterLists::add_list(const std::string& url) {
  if (!blocker::valid_list_url(url)) return Error("A lista címe nem https cím: " + url);
  blocker::FilterListConfig config;
  {
    std::lock_guard lock(mu_);
    // The duplicate test and the insertion share one lock, so two calls cannot both add the same
    // address.
    for (const blocker::Subscription& s : config_.lists)
      if (s.url == url) return Error("Ez a lista már szerepel: " + url);
    config_.lists.push_back(blocker::Subscription{url, true});
    // A text left in the cache from earlier is picked up here, so the list can take effect before
    // any download.
    states_[url] = read_state(url);
    config = config_;
  }
  if (auto st = fs::create_directories(options_.paths.config_dir); !st) return st;
  auto st = fs::write_file_atomic(options_.paths.lists_file(), blocker::filter_lists_to_json(config),
                                  "A filter_lists.json mentése sikertelen");
  // The worker is woken even when the write failed: the list applies for this run, and the caller
  // still gets the error.
  wake(false);
  return st;
}

Status FilterLists::set_list_enabled(const std::string& url, bool enabled) {
  blocker::FilterListConfig config;
  {
    std::lock_guard lock(mu_);
    auto it = std::find_if(config_.lists.begin(), config_.lists.end(),
                           [&](const blocker::Subscription& s) { return s.url == url; });
    if (it == config_.lists.end()) return Error("Nincs ilyen lista: " + url);
    // Either way source_key changes if the list has a cached text, so the coming pass rebuilds; it
    // downloads only if the list is due.
    it->enabled = enabled;
    config = config_;
  }
  if (auto st = fs::create_directories(options_.paths.config_dir); !st) return st;
  auto st = fs::write_file_atomic(options_.paths.lists_file(), blocker::filter_lists_to_json(config),
                                  "A filter_lists.json mentése sikertelen");
  wake(false);
  return st;
}

Status FilterLists::set_user_rules(const std::string& text) {
  {
    std::lock_guard lock(mu_);
    // Kept as typed; the text is split into rules only in rebuild.
    user_rules_ = text;
  }
  if (auto st = fs::create_directories(options_.paths.config_dir); !st) return st;
  auto st = fs::write_file_atomic(options_.paths.user_rules_file(), text, "A saját szabályok mentése sikertelen");
  wake(false);
  return st;
}

std::vector<FilterListStatus> FilterLists::status() const {
  std::lock_guard lock(mu_);
  std::vector<FilterListStatus> out;
  for (const blocker::Subscription& s : config_.lists) {
    auto it = states_.find(s.url);
    FilterListStatus st;
    st.url = s.url;
    st.enabled = s.enabled;
    if (it != states_.end()) {
      // Without a cached text the count and date show as 0, whatever the state says, while the
      // last error is passed on regardless.
      st.rules = it->second.text_hash ? it->second.rules : 0;
      st.updated_at = it->second.text_hash ? it->second.fetched_at : 0;
      st.error = it->second.error;
    }
    out.push_back(std::move(st));
  }
  return out;
}

std::string FilterLists::user_rules() const {
  // The lock covers the copy that is returned, as another thread may be replacing the text.
  std::lock_guard lock(mu_);
  return user_rules_;
}

void FilterLists::set_on_change(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  // A pass that has already copied the old callback may still call it once after this returns, so
  // what it refers to must live that long.
  on_change_ = std::move(fn);
}

}  // namespace velko
