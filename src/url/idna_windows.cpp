#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "url/idna.h"

// IdnToAscii follows IDNA2003, which maps two of the web's deviation characters away: U+00DF
// (sharp s) to "ss" and U+03C2 (final sigma) to U+03C3. The web keeps both (non-transitional
// processing), so "faß.de" and "fass.de" are different hosts. A label holding either is
// therefore mapped here piece by piece around them and encoded with our own Punycode; all other
// labels, and the check of every label, are the system's. (The joiners U+200C and U+200D would
// need the CONTEXTJ rules, which need data the system does not offer; they stay transitional.)
namespace velko::url {

namespace {

constexpr wchar_t kSharpS = 0x00DF;
constexpr wchar_t kFinalSigma = 0x03C2;

bool is_kept_deviation(wchar_t c) { return c == kSharpS || c == kFinalSigma; }

bool widen(std::string_view utf8, std::wstring& out) {
  out.clear();
  if (utf8.empty()) return true;
  int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<size_t>(n));
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), out.data(),
                               n) == n;
}

// Calls one of the system's string mappers with the usual measure-then-fill protocol.
template <typename Fn>
bool call_mapper(Fn fn, const std::wstring& in, std::wstring& out) {
  out.clear();
  if (in.empty()) return true;
  int n = fn(in.data(), static_cast<int>(in.size()), nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<size_t>(n));
  n = fn(in.data(), static_cast<int>(in.size()), out.data(), n);
  if (n <= 0) return false;
  out.resize(static_cast<size_t>(n));
  return true;
}

bool system_to_ascii(const std::wstring& in, std::wstring& out) {
  return call_mapper([](const wchar_t* s, int n, wchar_t* d, int dn) { return ::IdnToAscii(0, s, n, d, dn); }, in, out);
}

bool nameprep(const std::wstring& in, std::wstring& out) {
  return call_mapper([](const wchar_t* s, int n, wchar_t* d, int dn) { return ::IdnToNameprepUnicode(0, s, n, d, dn); },
                     in, out);
}

bool nfc(const std::wstring& in, std::wstring& out) {
  return call_mapper(
      [](const wchar_t* s, int n, wchar_t* d, int dn) { return ::NormalizeString(NormalizationC, s, n, d, dn); }, in,
      out);
}

std::vector<uint32_t> code_points(const std::wstring& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(c);
  }
  return out;
}

// RFC 3492 Punycode of one label; nullopt on overflow.
std::optional<std::string> punycode(const std::vector<uint32_t>& input) {
  constexpr uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
  auto adapt = [](uint32_t delta, uint32_t points, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    uint32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
      delta /= kBase - kTMin;
      k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
  };
  auto digit = [](uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); };
  std::string out;
  for (uint32_t c : input) {
    if (c < 0x80) out += static_cast<char>(c);
  }
  const uint32_t basic = static_cast<uint32_t>(out.size());
  uint32_t handled = basic;
  if (basic > 0) out += '-';
  uint32_t n = 0x80, delta = 0, bias = 72;
  while (handled < input.size()) {
    uint32_t m = UINT32_MAX;
    for (uint32_t c : input) {
      if (c >= n && c < m) m = c;
    }
    if (m - n > (UINT32_MAX - delta) / (handled + 1)) return std::nullopt;
    delta += (m - n) * (handled + 1);
    n = m;
    for (uint32_t c : input) {
      if (c < n && ++delta == 0) return std::nullopt;
      if (c != n) continue;
      uint32_t q = delta;
      for (uint32_t k = kBase;; k += kBase) {
        const uint32_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
        if (q < t) break;
        out += digit(t + (q - t) % (kBase - t));
        q = (q - t) / (kBase - t);
      }
      out += digit(q);
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return out;
}

// A label that holds a kept deviation character: the system checks the label as a whole (its
// transitional form must be valid), maps the pieces between those characters, and the result
// is composed and encoded here.
bool label_keeping_deviations(const std::wstring& label, std::wstring& out) {
  std::wstring checked;
  if (!system_to_ascii(label, checked)) return false;
  std::wstring mapped, piece, piece_mapped;
  for (size_t i = 0; i <= label.size(); ++i) {
    if (i < label.size() && !is_kept_deviation(label[i])) {
      piece += label[i];
      continue;
    }
    if (!nameprep(piece, piece_mapped)) return false;
    mapped += piece_mapped;
    piece.clear();
    if (i < label.size()) mapped += label[i];
  }
  std::wstring composed;
  if (!nfc(mapped, composed)) return false;
  auto encoded = punycode(code_points(composed));
  if (!encoded) return false;
  out = L"xn--";
  for (char c : *encoded) out += static_cast<wchar_t>(c);
  return true;
}

}  // namespace

std::optional<std::string> idna_to_ascii(std::string_view domain) {
  if (domain.size() > 0x7fffffff) return std::nullopt;
  std::wstring wide;
  if (!widen(domain, wide)) return std::nullopt;
  if (wide.empty()) return std::string();

  // Label by label, so that the system's limit on the whole name (a DNS rule the web does not
  // apply) never comes into play; the ideographic and fullwidth full stops separate labels
  // like ".".
  std::wstring ascii, label, mapped;
  for (size_t i = 0; i <= wide.size(); ++i) {
    const bool dot =
        i < wide.size() && (wide[i] == L'.' || wide[i] == 0x3002 || wide[i] == 0xFF0E || wide[i] == 0xFF61);
    if (i < wide.size() && !dot) {
      label += wide[i];
      continue;
    }
    bool keeps_deviation = false;
    for (wchar_t c : label) keeps_deviation = keeps_deviation || is_kept_deviation(c);
    if (label.empty()) {
      mapped.clear();
    } else if (keeps_deviation ? !label_keeping_deviations(label, mapped) : !system_to_ascii(label, mapped)) {
      return std::nullopt;
    }
    ascii += mapped;
    if (dot) ascii += L'.';
    label.clear();
  }

  // IdnToAscii leaves ASCII letters as they came (an "XN--" label stays upper case); the
  // web's mapping lower-cases every label.
  std::string out;
  out.reserve(ascii.size());
  for (wchar_t c : ascii) {
    if (c > 0x7f) return std::nullopt;
    out += static_cast<char>(c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c);
  }
  return out;
}

}  // namespace velko::url
