/*
 * Prepares the engine's process-wide state through the environment and Qt's scheme registry, both
 * of which are read from outside this code. `prepare_engine` first merges the passed switches into
 * the environment variable, so the sandbox check after it sees inherited and added switches alike.
 * The internal scheme and the dialog scheme are registered last.
 */
#include "qt/engine.h"

#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include <QByteArray>
#include <QWebEngineUrlScheme>
#include <cstdlib>

#include "base/log.h"
#include "qt/held_dialogs.h"
#include "qt/host_rules.h"

namespace velko::qt {
namespace {
constexpr log::Logger kLog("velko_qt");
}

bool sandbox_disabled() {
  // Unset, empty and "0" leave the sandbox on; another value, such as "1", counts as turning it
  // off.
  const char* off = std::getenv("QTWEBENGINE_DISABLE_SANDBOX");
  if (off && *off && std::string_view(off) != "0") return true;
  const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  return flags && std::string_view(flags).find("--no-sandbox") != std::string_view::npos;
}

void prepare_engine(std::string_view browser_args) {
  const char* inherited = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  // The merged text is a string of its own, because `setenv` may invalidate what `inherited`
  // points to.
  std::string flags = append_chromium_flags(inherited ? inherited : "", browser_args);
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
  kLog.debug("Chromium kapcsolók", {{"flags", flags}});
  if (sandbox_disabled()) kLog.warn("A web motor sandboxa ki van kapcsolva (QTWEBENGINE_DISABLE_SANDBOX)");

  QWebEngineUrlScheme scheme(QByteArray(kInternalScheme.data(), static_cast<int>(kInternalScheme.size())));
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Local: ordinary web pages can neither link to nor embed internal pages; Secure: the
  // pages get a secure context; CORS: they may read their own scheme's resources.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                  QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
  register_dialog_scheme();
}

std::string engine_content_user_agent() { return content_user_agent(qWebEngineChromiumVersion()); }

}  // namespace velko::qt
