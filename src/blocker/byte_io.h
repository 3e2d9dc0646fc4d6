#pragma once

// Little helpers for the compiled engine's byte form: plain values and arrays of plain
// values written as they lie in memory (the cache is read back by the same build on the
// same machine; the format version changes whenever a layout does), and a reader that
// never reads past its input.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace velko::blocker::bytes {

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  template <typename T>
  void pod(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    out_.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  template <typename T>
  void array(const std::vector<T>& v) {
    static_assert(std::is_trivially_copyable_v<T> && !std::is_same_v<T, bool>);
    pod(static_cast<uint64_t>(v.size()));
    if (!v.empty()) out_.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
  }
  void text(std::string_view s) {
    pod(static_cast<uint64_t>(s.size()));
    out_.append(s);
  }

 private:
  std::string& out_;
};

// Every read fails (and leaves `ok()` false for good) when the input is too short.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  bool ok() const { return ok_; }
  size_t left() const { return in_.size() - pos_; }
  template <typename T>
  bool pod(T& v) {
    static_assert(std::is_trivially_copyable_v<T> && !std::is_same_v<T, bool>);
    if (!ok_ || left() < sizeof v) return ok_ = false;
    std::memcpy(&v, in_.data() + pos_, sizeof v);
    pos_ += sizeof v;
    return true;
  }
  template <typename T>
  bool array(std::vector<T>& v) {
    static_assert(std::is_trivially_copyable_v<T> && !std::is_same_v<T, bool>);
    uint64_t n = 0;
    if (!pod(n) || n > left() / sizeof(T)) return ok_ = false;
    v.resize(n);
    if (n) std::memcpy(v.data(), in_.data() + pos_, n * sizeof(T));
    pos_ += n * sizeof(T);
    return true;
  }
  bool text(std::string& s) {
    uint64_t n = 0;
    if (!pod(n) || n > left()) return ok_ = false;
    s.assign(in_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  bool fail() { return ok_ = false; }

 private:
  std::string_view in_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace velko::blocker::bytes
