#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace velko {

// One move in a stacking pass, on the child view at `index` of the list it was planned for.
struct StackStep {
  enum class Action { Lower, Raise };
  size_t index = 0;
  Action action = Action::Lower;
  bool operator==(const StackStep&) const = default;
};

// The normal pass: every child except the chrome and the HUD goes to the bottom, in list
// order; then the chrome is raised, then the HUD above it. Without a chrome the content
// views are still lowered.
std::vector<StackStep> plan_normal_stacking(size_t child_count, std::optional<size_t> chrome,
                                            std::optional<size_t> hud);

// The full-screen pass: the chrome goes to the bottom, so does every other child except
// the active content view, which is raised last.
std::vector<StackStep> plan_fullscreen_stacking(size_t child_count, std::optional<size_t> chrome,
                                                std::optional<size_t> active);

}  // namespace velko
