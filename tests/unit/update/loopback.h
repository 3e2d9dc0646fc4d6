#pragma once

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"

namespace velko::update::testing {

// A cpp-httplib server on 127.0.0.1 with a free port. Register handlers on `http`, then
// start().
class LoopbackServer {
 public:
  LoopbackServer() = default;
  ~LoopbackServer() {
    http.stop();
    if (thread_.joinable()) thread_.join();
  }

  void start() {
    port_ = http.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { http.listen_after_bind(); });
    while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  httplib::Server http;

 private:
  int port_ = 0;
  std::thread thread_;
};

// cpp-httplib files the connection's addresses among the request headers.
inline bool added_by_server(const std::string& header) {
  return header == "REMOTE_ADDR" || header == "REMOTE_PORT" || header == "LOCAL_ADDR" || header == "LOCAL_PORT";
}

// Collects the formatted log lines (without their time stamp) while it lives.
class LogCapture {
 public:
  LogCapture() {
    velko::log::init({.filter = velko::log::parse_filter("info"), .color = false});
    velko::log::set_sink([this](std::string_view line) {
      std::lock_guard lock(mu_);
      auto space = line.find(' ');
      lines_.emplace_back(space == std::string_view::npos ? line : line.substr(space + 1));
    });
  }
  ~LogCapture() { velko::log::set_sink({}); }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  void clear() {
    std::lock_guard lock(mu_);
    lines_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace velko::update::testing
