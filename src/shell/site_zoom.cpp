/*
 * Steps the zoom along a fixed list and remembers it per host in a JSON file. The constructor
 * fills a map from the file, percent answers from that map alone, and set changes the map and
 * rewrites the whole file. zoom_site makes the keys; its empty result is ignored by set and reads
 * as 100.
 */
#include "shell/site_zoom.h"

#include <algorithm>
#include <iterator>

#include "base/fs.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "url/url.h"

namespace velko {
namespace {

constexpr log::Logger kLog("velko_shell");

}  // namespace

bool is_zoom_step(int percent) {
  return std::find(std::begin(kZoomSteps), std::end(kZoomSteps), percent) != std::end(kZoomSteps);
}

int next_zoom_step(int percent, bool in) {
  if (in) {
    // The list ascends, so the first larger step is the nearest: 100 and 105 both give 110, while
    // 500 finds none and stays 500.
    for (int step : kZoomSteps) {
      if (step > percent) return step;
    }
    return kZoomSteps[std::size(kZoomSteps) - 1];
  }
  for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it) {
    if (*it < percent) return *it;
  }
  return kZoomSteps[0];
}

std::string zoom_site(std::string_view url) {
  auto parsed = url::parse(trim_unicode(url));
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) return {};
  return ascii_lower(parsed->hostname());
}

SiteZoom::SiteZoom(std::filesystem::path file) : file_(std::move(file)) {
  auto text = fs::read_file(file_);
  if (!text) return;  // no file yet: every site at 100%
  auto doc = json::parse(*text);
  const json::Value* sites = doc ? doc->find("sites") : nullptr;
  if (!sites || !sites->is_object()) {
    kLog.warn("site_zoom.json nem olvasható — nagyítások alaphelyzetben", {{"path", file_.string()}});
    return;
  }
  for (const auto& [site, value] : sites->members) {
    auto percent = value.as_i64();
    // Only what this browser itself would have written is taken.
    if (site.empty() || !percent || !is_zoom_step(int(*percent)) || *percent == 100) continue;
    sites_[site] = int(*percent);
  }
}

int SiteZoom::percent(std::string_view site) const {
  auto it = sites_.find(site);
  return it == sites_.end() ? 100 : it->second;
}

Status SiteZoom::set(std::string_view site, int percent) {
  if (site.empty()) return {};
  if (percent == 100) {
    // Finding first lets the string_view be looked up without building a string.
    if (auto it = sites_.find(site); it != sites_.end()) sites_.erase(it);
  } else {
    sites_[std::string(site)] = percent;
  }
  json::Value list = json::Value::object();
  for (const auto& [name, p] : sites_) list.members.emplace_back(name, json::Value::of_i64(p));
  json::Value doc = json::Value::object();
  doc.members.emplace_back("version", json::Value::of_u64(1));
  doc.members.emplace_back("sites", std::move(list));
  // The map has already changed here: if the write fails, the new zoom still holds in memory and
  // the caller gets the error.
  if (auto st = fs::create_directories(file_.parent_path()); !st) return st;
  return fs::write_file_atomic(file_, json::to_compact(doc) + "\n", "site_zoom.json írása sikertelen");
}

}  // namespace velko
