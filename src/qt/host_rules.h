#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "blocker/request_decision.h"

// Rules of the Qt host that need no Qt object: the engine switches, the content user
// agent, the internal alias hosts and what the engine's request kinds are.
namespace velko::qt {

inline constexpr std::string_view kProductToken = "VELKO/0.1.3";

// Our switches appended to whatever QTWEBENGINE_CHROMIUM_FLAGS the process inherited
// (a test harness or a user may have put switches there; they must survive).
std::string append_chromium_flags(std::string_view inherited, std::string_view ours);

// The content views' user agent on Linux. It names this platform and the engine's real
// Chromium version, so it agrees with the client hints the engine sends on its own.
std::string content_user_agent(std::string_view chromium_version);

// The internal address an alias request is served from: "velko." + host under any
// scheme and port becomes the `velko` scheme with the host's remainder, keeping path and
// query ("http://velko.localhost:81/newtab/?a" -> "velko://localhost/newtab/?a").
// nullopt when the host is not one of the four alias hosts. `host` is the request's host
// (any case), `path_and_query` starts with "/" or is empty.
std::optional<std::string> alias_target(std::string_view host, std::string_view path_and_query);

// True when the host is one of velko.localhost, velko.newtab, velko.settings,
// velko.history (ASCII case-insensitive).
bool is_alias_host(std::string_view host);

// The request's context for one of the engine's resource types (the numeric value of
// QWebEngineUrlRequestInfo::ResourceType), as the request decision reads it. Frames are
// told apart from documents here.
blocker::ResourceContext resource_context(int engine_resource_type);

// The name a download is listed under: the last component of its path, or "fájl" when
// the path ends in a separator or the name is not valid UTF-8.
std::string download_display_name(std::string_view path);

}  // namespace velko::qt
