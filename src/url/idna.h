#pragma once

#include <optional>
#include <string>
#include <string_view>

// Mapping of an internationalised domain name to its ASCII form, with the options web
// browsers use (non-transitional processing, no STD3 rules, no hyphen or DNS length
// checks, bidi and joiner checks on). One implementation per platform library: this
// build links libidn2 (idna_libidn2.cpp); another platform provides the same function
// from its own library.
namespace velko::url {

// `domain` is UTF-8. nullopt when the name cannot be mapped.
std::optional<std::string> idna_to_ascii(std::string_view domain);

}  // namespace velko::url
