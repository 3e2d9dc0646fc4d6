/*
 * Keeps an error's causes as one flat list of texts, so wrapping moves or copies strings instead
 * of nesting errors, and display only has to join them.
 */
#include "base/error.h"

#include <cstring>

namespace velko {

Error::Error(std::string context, Error cause) : context_(std::move(context)) {
  // Wrapping "B: C" in "A" puts B first, then C, and displays as "A: B: C".
  causes_.reserve(cause.causes_.size() + 1);
  causes_.push_back(std::move(cause.context_));
  for (auto& c : cause.causes_) causes_.push_back(std::move(c));
}

std::string Error::display() const {
  std::string out = context_;
  for (const auto& c : causes_) {
    out += ": ";
    out += c;
  }
  return out;
}

Error Error::from_errno(std::string context, int errno_value) {
  char buf[256];
  // The GNU strerror_r may return a static string instead of filling buf.
#if defined(_GNU_SOURCE) && !defined(__MINGW32__)
  const char* text = strerror_r(errno_value, buf, sizeof buf);
#else
  strerror_s(buf, sizeof buf, errno_value);
  const char* text = buf;
#endif
  return Error(std::move(context), Error(std::string(text) + " (os error " + std::to_string(errno_value) + ")"));
}

}  // namespace velko
