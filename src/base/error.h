#pragma once

#include <memory>
#include <string>
#include <vector>

namespace velko {

// An error as the user or the log sees it: a Hungarian context text and the chain of
// causes below it (outermost first). Errors are values; they never cross a library
// boundary as exceptions.
class Error {
 public:
  Error() = default;
  explicit Error(std::string context) : context_(std::move(context)) {}
  Error(std::string context, Error cause);

  // Wraps this error as the cause of a new one with the given context.
  [[nodiscard]] Error wrap(std::string context) const& { return Error(std::move(context), *this); }
  [[nodiscard]] Error wrap(std::string context) && { return Error(std::move(context), std::move(*this)); }

  const std::string& context() const { return context_; }
  // The causes, outermost first, not counting this error's own context.
  const std::vector<std::string>& causes() const { return causes_; }

  // The display form: the context followed by every cause, joined with ": ".
  std::string display() const;

  // An error for a failed system call: the context over the text of `errno_value`.
  static Error from_errno(std::string context, int errno_value);

 private:
  std::string context_;
  std::vector<std::string> causes_;
};

}  // namespace velko
