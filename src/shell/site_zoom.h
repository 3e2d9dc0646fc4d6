#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velko {

// The zoom steps Ctrl+plus and Ctrl+minus walk, in percent.
inline constexpr int kZoomSteps[] = {25, 33, 50, 67, 75, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300, 400, 500};

// The step after `percent` towards larger (`in`) or smaller pages; the ends stay where
// they are. A value between steps moves to the nearest step in that direction.
int next_zoom_step(int percent, bool in);
bool is_zoom_step(int percent);

// The site a page's zoom is kept for: the host name of an http or https address,
// lower-case, without the port. Empty for every other address: its zoom is not kept.
std::string zoom_site(std::string_view url);

// The zoom of each site the person changed, kept in the profile ("site_zoom.json" in the
// data folder): {"version":1,"sites":{"example.com":125}}. Only sites away from 100% are
// listed. A file that is missing or does not read starts the list empty.
class SiteZoom {
 public:
  explicit SiteZoom(std::filesystem::path file);
  // 100 for a site without an entry (and for "").
  int percent(std::string_view site) const;
  // Keeps the site's zoom (100 removes it) and writes the file at once.
  Status set(std::string_view site, int percent);
  const std::map<std::string, int, std::less<>>& sites() const { return sites_; }

 private:
  std::filesystem::path file_;
  std::map<std::string, int, std::less<>> sites_;
};

}  // namespace velko
