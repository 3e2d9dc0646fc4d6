#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "shell/geometry.h"
#include "store/site_permissions.h"

namespace velko {

// The scripts a content view runs in every document it creates, before the page's own.
struct InitScripts {
  // Runs apart from the page's scripts, which can neither see nor change what it defines:
  // our keyboard shortcuts, the reader button and the cosmetic filter, and the only way
  // to post messages to the shell.
  std::string own;
  // Runs in the page's own world, for what must change the page's own objects (the
  // cookie lock). It has no way to post.
  std::string page;
};

// The engine's editing commands, run on the view's focused field or selection.
enum class EditCommand : uint8_t { Cut, Copy, Paste, SelectAll };

// One embedded page: the chrome page, the HUD or a tab's content. The shell drives
// every view through this interface, so the controller runs without an engine.
// Every operation runs on the event-loop thread.
class WebView {
 public:
  virtual ~WebView() = default;

  // Starts a navigation to `url` (already in the form the engine loads).
  virtual Status load(const std::string& url) = 0;
  // Runs `script` in the current document, in the world of its own scripts (where the
  // page init script runs), without waiting for its result.
  virtual Status run_script(const std::string& script) = 0;
  // Runs `script` beside the own init script, out of the page's reach. The chrome and HUD
  // pages are ours and have one world, where both kinds of script run.
  virtual Status run_own_script(const std::string& script) = 0;
  // The init scripts of the documents the view creates from now on (content views).
  virtual Status set_init_scripts(const InitScripts& scripts) = 0;
  virtual Status reload() = 0;
  virtual Status go_back() = 0;
  virtual Status go_forward() = 0;
  virtual bool can_go_back() const = 0;
  virtual bool can_go_forward() const = 0;
  // Opens the developer tools for this view; never closes them.
  virtual Status open_devtools() = 0;
  // Find in page: highlights every match of `text` (case-insensitive) and moves to the
  // next one, or the previous one; the count arrives as event::FindResult. An empty text
  // ends the search and clears the highlighting.
  virtual void find(const std::string& text, bool backwards) = 0;
  // The page's zoom factor (1.0 is 100%); the view keeps it across its navigations.
  virtual void set_zoom(double factor) = 0;
  // The answer to page dialog `id`, whose page script waits for it (content views):
  // OK (`accepted`) with a prompt's `text`, or cancel. A dialog the view no longer holds
  // is ignored.
  virtual void answer_dialog(uint64_t id, bool accepted, const std::string& text) = 0;
  virtual void edit(EditCommand command) = 0;
  // Downloads `url` as if the page had linked to it for download; it is reported like any
  // other download (event::Download).
  virtual void download(const std::string& url) = 0;
  // Writes the page as it is shown now (reading view included) to `path` as PDF; the end
  // is reported as event::Download with `download_id`, "completed" or "interrupted".
  virtual void save_pdf(const std::filesystem::path& path, uint64_t download_id) = 0;
  // Answers the page's request to use `feature` for `origin` (as the engine named it):
  // allow or deny; none makes the engine forget an earlier answer for the site, so it
  // asks again. The engine keeps an answer for the site for the rest of the run.
  virtual void answer_permission(const std::string& origin, PermissionFeature feature, std::optional<bool> allow) = 0;

  virtual void set_bounds(const Rect& bounds) = 0;
  virtual void set_visible(bool visible) = 0;
  // Stacking among the window's child views: to the top, or to the bottom.
  virtual void raise() = 0;
  virtual void lower() = 0;
  // Moves the keyboard focus into the view.
  virtual Status focus() = 0;
  virtual Status set_background_color(const Rgba& color) = 0;
  // Destroys the page; the object is dropped right after.
  virtual void close() = 0;
};

}  // namespace velko
