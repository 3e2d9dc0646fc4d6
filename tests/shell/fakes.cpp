/*
 * Makes the fake views and reads the messages back out of the scripts they recorded. Each creation
 * method gives the shell a FakeWebView and keeps the ViewRecord that the view writes to. The
 * failure switches are tested before a record is made, so a failed creation adds none.
 */
#include "shell/fakes.h"

#include <string_view>

namespace velko::testing {
namespace {
constexpr std::string_view kPushPrefix = "window.velko && window.velko.recv(";
constexpr std::string_view kPushSuffix = ");";

bool is_push(const std::string& s) { return s.starts_with(kPushPrefix) && s.ends_with(kPushSuffix); }
}  // namespace

std::vector<json::Value> ViewRecord::pushes() const {
  std::vector<json::Value> out;
  for (const auto& s : scripts) {
    if (!is_push(s)) continue;
    // The 2 is the length of kPushSuffix. From window.velko && window.velko.recv({"type":"x"});
    // this leaves {"type":"x"}. Text that does not parse is left out of the result.
    auto v = json::parse(std::string_view(s).substr(kPushPrefix.size(), s.size() - kPushPrefix.size() - 2));
    if (v) out.push_back(std::move(v).value());
  }
  return out;
}

std::vector<std::string> ViewRecord::push_types() const {
  std::vector<std::string> out;
  for (const auto& v : pushes()) {
    const json::Value* t = v.find("type");
    // The "?" keeps this list in step with pushes(), index by index, when a message has no type.
    out.push_back(t ? t->text : "?");
  }
  return out;
}

std::vector<std::string> ViewRecord::plain_scripts() const {
  std::vector<std::string> out;
  for (const auto& s : scripts) {
    if (!is_push(s)) out.push_back(s);
  }
  return out;
}

Result<std::unique_ptr<WebView>> FakeViewFactory::create_content_view(const ContentViewConfig& config) {
  // Stored before the failure check, so created_for() counts failed attempts too.
  content_configs.push_back(config);
  if (fail_next_content > 0) {
    --fail_next_content;
    return Error("WebView2 content példány létrehozása sikertelen");
  }
  auto rec = std::make_shared<ViewRecord>();
  rec->name = "tab" + std::to_string(config.tab_id);
  rec->loads.push_back(config.load_url);
  rec->bounds = config.bounds;
  content_records.push_back(rec);
  return std::unique_ptr<WebView>(std::make_unique<FakeWebView>(rec, stack));
}

Result<std::unique_ptr<WebView>> FakeViewFactory::create_chrome_view(const ChromeViewConfig& config) {
  if (fail_chrome) return Error("WebView2 chrome példány létrehozása sikertelen");
  chrome = std::make_shared<ViewRecord>();
  chrome->name = "chrome";
  chrome->html = config.html;
  chrome->bounds = config.bounds;
  return std::unique_ptr<WebView>(std::make_unique<FakeWebView>(chrome, stack));
}

Result<std::unique_ptr<WebView>> FakeViewFactory::create_hud_view(const HudViewConfig& config) {
  if (fail_hud) return Error("WebView2 HUD példány létrehozása sikertelen");
  hud = std::make_shared<ViewRecord>();
  hud->name = "hud";
  hud->bounds = config.bounds;
  return std::unique_ptr<WebView>(std::make_unique<FakeWebView>(hud, stack));
}

std::shared_ptr<ViewRecord> FakeViewFactory::latest_for(TabId id) const {
  // Searched from the back because a tab whose view is made again gets a second record with the
  // same name.
  for (auto it = content_records.rbegin(); it != content_records.rend(); ++it) {
    if ((*it)->name == "tab" + std::to_string(id)) return *it;
  }
  return nullptr;
}

int FakeViewFactory::created_for(TabId id) const {
  int n = 0;
  for (const auto& c : content_configs) n += c.tab_id == id ? 1 : 0;
  return n;
}

}  // namespace velko::testing
