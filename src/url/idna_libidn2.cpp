/*
 * Maps a UTF-8 domain name to ASCII through libidn2, copying the library's string into a
 * std::string and then releasing it.
 */
#include <idn2.h>

#include <cstdlib>
#include <string>

#include "url/idna.h"

namespace velko::url {

std::optional<std::string> idna_to_ascii(std::string_view domain) {
  std::string input(domain);
  char* out = nullptr;
  int rc = idn2_to_ascii_8z(input.c_str(), &out, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  if (rc != IDN2_OK) {
    if (out) idn2_free(out);
    return std::nullopt;
  }
  std::string result(out);
  idn2_free(out);
  return result;
}

}  // namespace velko::url
