// URL parsing on the mix a page load produces: the document, its CDN assets and the
// tracker requests the blocker sees, plus relative references resolved against the page.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "url/address.h"
#include "url/url.h"

namespace {

// The list is built on the first call and lives until exit. Callers fetch it before their timed
// loop, so building the strings is not measured.
const std::vector<std::string>& absolute_mix() {
  static const std::vector<std::string> kMix = {
      // pages
      "https://www.example-news.com/world/2026/12/15/story-title-goes-here.html",
      "https://en.wikipedia.org/wiki/Uniform_Resource_Locator#Syntax",
      "https://shop.example.co.uk/search?q=running+shoes&size=42&sort=price_asc&page=2",
      "http://localhost:8080/api/v1/items?id=17",
      // CDN assets
      "https://cdn.jsdelivr.net/npm/bootstrap@5.3.0/dist/css/bootstrap.min.css",
      "https://fonts.gstatic.com/s/roboto/v30/KFOmCnqEu92Fr1Mu4mxK.woff2",
      "https://static.example-cdn.net/assets/app.3f9a1c2b.js",
      "https://i.ytimg.com/vi/dQw4w9WgXcQ/hqdefault.jpg?sqp=-oaymwEcCNACELwBSFXyq4qpAw4IARUAAIhCGAFwAcABBg==",
      "https://images.example.com/photo.jpg?w=1200&h=630&fit=crop&auto=format",
      // trackers and ads
      "https://www.google-analytics.com/g/"
      "collect?v=2&tid=G-XXXXXXX&gtm=45je3&_p=123456789&cid=1.2&ul=hu-hu&sr=1920x1080",
      "https://securepubads.g.doubleclick.net/gampad/ads?iu=/1234/site/home&sz=300x250%7C728x90&correlator=42",
      "https://connect.facebook.net/en_US/fbevents.js",
      "https://px.ads.linkedin.com/collect/?pid=12345&fmt=gif&url=https%3A%2F%2Fexample.com%2F",
      "https://bat.bing.com/action/0?ti=123&Ver=2&mid=abc-def&sid=1&vid=2&evt=pageLoad",
      "https://stats.example.net/pixel.gif?e=view&u=https://www.example-news.com/&r=",
      "https://user:secret@[2001:db8::1]:8443/admin/",
  };
  return kMix;
}

// One entry for each shape of reference: root-relative, parent folder, bare file, fragment only,
// scheme-relative, query only and inner dot segments.
const std::vector<std::string>& relative_mix() {
  static const std::vector<std::string> kMix = {
      "/static/css/site.css",     "../img/logo.svg", "app.js?v=3",     "#section-2",
      "//cdn.example.net/lib.js", "?page=3",         "./a/b/../c.png",
  };
  return kMix;
}

void BM_ParseAbsoluteMix(benchmark::State& state) {
  const auto& mix = absolute_mix();
  size_t i = 0;
  for (auto _ : state) {
    // One URL per iteration, so the reported time is an average over the mix, not the cost of a
    // particular URL.
    auto u = velko::url::parse(mix[i]);
    benchmark::DoNotOptimize(u);
    // The library picks the iteration count, so the index has to wrap: with 16 entries, 15 steps
    // to 16 and returns to 0. A last partial round weighs the early entries slightly more.
    if (++i == mix.size()) i = 0;
  }
  // An item is one URL, which makes the rate read as URLs per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseAbsoluteMix);

void BM_ParseRelativeAgainstPage(benchmark::State& state) {
  // Parsed once outside the loop, so only the resolving is timed. The loop passes a pointer into
  // this result, which therefore has to outlive it.
  const auto base = velko::url::parse("https://www.example-news.com/world/2026/12/15/story.html?ref=home");
  const auto& mix = relative_mix();
  size_t i = 0;
  for (auto _ : state) {
    // Under the standard rules "../img/logo.svg" becomes /world/2026/12/img/logo.svg on this page,
    // and "?page=3" keeps the path but replaces ?ref=home.
    auto u = velko::url::parse(mix[i], &*base);
    benchmark::DoNotOptimize(u);
    if (++i == mix.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseRelativeAgainstPage);

void BM_ParseInternationalDomain(benchmark::State& state) {
  for (auto _ : state) {
    // Non-ASCII UTF-8 in the host, path and query, which the other mixes lack. The literal is
    // split after \xbc because a hex escape takes every hex digit that follows, and the "c" of
    // "cher" would be swallowed.
    auto u = velko::url::parse(
        "https://b\xc3\xbc"
        "cher.example/\xc3\xa1rv\xc3\xadz?q=t\xc5\xb1r\xc5\x91");
    benchmark::DoNotOptimize(u);
  }
}
BENCHMARK(BM_ParseInternationalDomain);

void BM_SchemeAndHostMix(benchmark::State& state) {
  const auto& mix = absolute_mix();
  size_t i = 0;
  for (auto _ : state) {
    // Runs over the same strings as BM_ParseAbsoluteMix, so the two rates can be compared
    // directly.
    auto sh = velko::url::scheme_and_host(mix[i]);
    benchmark::DoNotOptimize(sh);
    if (++i == mix.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SchemeAndHostMix);

void BM_ResolveAddress(benchmark::State& state) {
  // Four kinds of typed text: a host without a scheme, plain words, a full URL and a bare
  // localhost. The time per iteration is the average of these, so changing the list shifts the
  // result.
  const char* inputs[] = {"example.com/path", "weather tomorrow budapest", "https://example.com/", "localhost/x"};
  size_t i = 0;
  for (auto _ : state) {
    auto r = velko::url::resolve_address(inputs[i], "https://search.example/?q={query}");
    benchmark::DoNotOptimize(r);
    if (++i == std::size(inputs)) i = 0;
  }
}
BENCHMARK(BM_ResolveAddress);

}  // namespace
