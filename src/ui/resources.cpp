/*
 * Finds embedded files by a linear scan of a table linked into the program and hands out views
 * straight into that data, so nothing is copied or freed.
 */
#include "ui/resources.h"

#include <algorithm>

namespace velko::ui {

std::optional<std::string_view> resource(std::string_view relative_name) {
  for (std::size_t i = 0; i < detail::kEmbeddedResourceCount; ++i) {
    const auto& r = detail::kEmbeddedResources[i];
    if (relative_name == r.name) {
      return std::string_view(reinterpret_cast<const char*>(r.begin), static_cast<std::size_t>(r.end - r.begin));
    }
  }
  return std::nullopt;
}

std::string_view resource_or_empty(std::string_view relative_name) {
  // A missing file and an embedded empty one look the same here; `resource` tells them apart.
  return resource(relative_name).value_or(std::string_view{});
}

std::vector<std::string_view> resource_names() {
  std::vector<std::string_view> names;
  names.reserve(detail::kEmbeddedResourceCount);
  for (std::size_t i = 0; i < detail::kEmbeddedResourceCount; ++i)
    names.emplace_back(detail::kEmbeddedResources[i].name);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace velko::ui
