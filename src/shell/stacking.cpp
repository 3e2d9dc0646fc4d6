/*
 * Plans the order in which child views are lowered and raised, as a list of steps the caller
 * carries out. With three children, chrome 0 and HUD 2, the normal pass lowers 1, then raises 0,
 * then 2.
 */
#include "shell/stacking.h"

namespace velko {

std::vector<StackStep> plan_normal_stacking(size_t child_count, std::optional<size_t> chrome,
                                            std::optional<size_t> hud) {
  std::vector<StackStep> steps;
  for (size_t i = 0; i < child_count; ++i) {
    // An empty optional equals no index, so a missing chrome or HUD skips nothing.
    if (i == chrome || i == hud) continue;
    steps.push_back({i, StackStep::Action::Lower});
  }
  if (chrome && *chrome < child_count) steps.push_back({*chrome, StackStep::Action::Raise});
  if (hud && *hud < child_count) steps.push_back({*hud, StackStep::Action::Raise});
  return steps;
}

std::vector<StackStep> plan_fullscreen_stacking(size_t child_count, std::optional<size_t> chrome,
                                                std::optional<size_t> active) {
  std::vector<StackStep> steps;
  if (chrome && *chrome < child_count) steps.push_back({*chrome, StackStep::Action::Lower});
  for (size_t i = 0; i < child_count; ++i) {
    if (i == chrome || i == active) continue;
    steps.push_back({i, StackStep::Action::Lower});
  }
  // Raising comes last, so the active view ends on top however the lowered ones are ordered.
  if (active && *active < child_count) steps.push_back({*active, StackStep::Action::Raise});
  return steps;
}

}  // namespace velko
