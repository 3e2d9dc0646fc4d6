#pragma once

#include <memory>
#include <optional>

#include "platform/platform.h"

namespace velko::qt {

// Whether the power-profiles daemon's active profile is "power-saver"; nullopt when no
// daemon answers within `timeout_ms`. Safe from any thread.
std::optional<bool> power_saver_profile_active(int timeout_ms = 250);

// The operating-system services with the battery-saver flag filled from the power-profiles
// daemon (false when it does not run); everything else comes from `inner`.
class DesktopPlatform final : public Platform {
 public:
  explicit DesktopPlatform(std::unique_ptr<Platform> inner) : inner_(std::move(inner)) {}

  Result<ProfileDirs> profile_dirs() const override { return inner_->profile_dirs(); }
  std::filesystem::path default_downloads_dir() const override { return inner_->default_downloads_dir(); }
  std::optional<BrowserProfileRoot> browser_profile_root(const std::string& source) const override {
    return inner_->browser_profile_root(source);
  }
  std::optional<uint64_t> resident_memory_bytes() const override { return inner_->resident_memory_bytes(); }
  void release_free_memory() override { inner_->release_free_memory(); }
  PowerStatus power_status() const override;
  Status reveal_file(const std::filesystem::path& path) override { return inner_->reveal_file(path); }
  std::filesystem::path own_executable() const override { return inner_->own_executable(); }
  Status start_detached(const std::vector<std::string>& argv) override { return inner_->start_detached(argv); }

 private:
  std::unique_ptr<Platform> inner_;
};

}  // namespace velko::qt
