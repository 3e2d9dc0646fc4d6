#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

// Semantic Versioning 2.0.0: strict parsing, canonical writing and precedence.
namespace velko::update {

struct Version {
  // Decimal digits without leading zeros. Kept as text: the grammar puts no limit on their
  // size, and a release tag must not fail because a number does not fit in 64 bits.
  std::string major;
  std::string minor;
  std::string patch;
  std::vector<std::string> pre;    // dot-separated pre-release identifiers; empty: none
  std::vector<std::string> build;  // dot-separated build-metadata identifiers; empty: none

  bool operator==(const Version&) const = default;
};

// The whole text must be a version in the 2.0.0 grammar: three numeric parts without leading
// zeros, an optional "-" pre-release and an optional "+" build part, ASCII only, nothing
// around it (no "v", no white space). Errors say what is wrong and where.
Result<Version> parse_version(std::string_view text);

// major.minor.patch, then "-" and the pre-release and "+" and the build metadata when present.
std::string to_string(const Version& v);

// Standard precedence: major, minor, patch numerically, then pre-release (a version without one
// ranks higher; identifiers compared one by one, numeric ones by value and below alphanumeric
// ones, alphanumeric ones in ASCII order, a shorter list lower when it is a prefix). Build
// metadata is ignored. Returns <0, 0 or >0.
int compare_precedence(const Version& a, const Version& b);

// The updater's order: precedence first; at equal precedence a version with build metadata
// ranks above one without. Two different build parts are ordered by the pre-release rules for
// their identifiers (a numeric tie such as "7" and "007" is broken by the text), so the result
// is 0 only for identical versions.
int compare(const Version& a, const Version& b);

}  // namespace velko::update
