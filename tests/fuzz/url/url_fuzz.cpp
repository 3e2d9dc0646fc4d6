// Feeds arbitrary text to the URL parser, alone and against a base. Besides memory
// errors it checks two properties every parsed URL must have: its serialised form parses
// back to itself, and the allocation-free scheme/host split agrees with the parser.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "url/address.h"
#include "url/url.h"

namespace {

void check(const velko::url::Url& u) {
  auto again = velko::url::parse(u.href());
  if (!again || again->href() != u.href()) __builtin_trap();
  auto sh = velko::url::scheme_and_host(u.href());
  if (!sh || sh->scheme != u.scheme() || sh->host != u.hostname()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  static const auto base = velko::url::parse("https://user:pw@base.example:8443/a/b/c?q#f");
  static const auto file_base = velko::url::parse("file:///C:/dir/file");
  static const auto opaque_base = velko::url::parse("sc:opaque?x#y");
  if (auto u = velko::url::parse(input)) check(*u);
  if (auto u = velko::url::parse(input, &*base)) check(*u);
  if (auto u = velko::url::parse(input, &*file_base)) check(*u);
  if (auto u = velko::url::parse(input, &*opaque_base)) check(*u);
  (void)velko::url::scheme_and_host(input);
  (void)velko::url::resolve_address(input, "https://s.example/?q={query}");
  (void)velko::url::display_url(input);
  return 0;
}
