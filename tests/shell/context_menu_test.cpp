/*
 * Checks the context menu from its model up to a whole shell, then the saving of a page as PDF.
 * The model tests call the functions that turn a clicked spot into entries, labels and effects.
 * The shell tests feed engine events and page messages to a Rig and compare what its views, window
 * and platform recorded. A shown menu carries an id that the test reads from the HUD's show
 * message and sends back with its choice, so the show has to come before the choice.
 */
#include "shell/context_menu.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/text.h"
#include "shell/pdf_file.h"
#include "shell/rig.h"

namespace velko::testing {
namespace {

// on_page spells the same address out inside its nav.go message, so change both together. Tests
// also pass it to send_from_tab.
const char* kPage = "http://127.0.0.1:8080/oldal";

// Flattens a menu into strings so that one comparison covers order, separators and state: "| " in
// front marks a separator above the entry, " (ki)" behind it a disabled one. A disabled back below
// a separator reads "| back (ki)".
std::vector<std::string> ids(const std::vector<MenuEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back((e.separator_before ? "| " : "") + e.id + (e.enabled ? "" : " (ki)"));
  return out;
}

TEST(ContextMenuModel, EachKindOfSpotGetsItsEntriesThenThePagesOwn) {
  ContextData link;
  link.link_url = "https://a.example/cikk";
  ContextData image;
  image.image_url = "https://a.example/kep.png";
  ContextData linked_image = image;
  linked_image.link_url = "https://a.example/";
  ContextData selection;
  selection.selection = "alma körte";
  ContextData field;
  field.editable = true;
  field.selection = "beírt";
  // can_paste stays unset, which is why paste is the one editing entry expected as disabled in
  // both field cases.
  field.can_copy = field.can_cut = field.can_select_all = true;
  ContextData internal_link;
  internal_link.link_url = "velko://settings/";
  // By its scheme this is a web address, but the host stands for an internal page. A check of the
  // scheme alone would leave open-link enabled.
  ContextData alias_link;
  alias_link.link_url = "http://velko.settings/";
  const std::vector<std::string> page = {"| back (ki)", "forward (ki)", "reload", "save-pdf"};
  // Puts the page's own entries after the given ones. With an empty head the first loses its "| ",
  // since a menu does not begin with a separator; after that push head is no longer empty, so the
  // rest go in unchanged. {} starts with "back (ki)", while {"open-link"} goes on with "| back
  // (ki)".
  auto with_page = [&](std::vector<std::string> head) {
    for (auto p : page) head.push_back(head.empty() ? p.substr(2) : p);
    return head;
  };
  struct Case {
    const char* name;
    MenuSource source;
    ContextData data;
    std::vector<std::string> want;
  };
  // The Chrome and Hud rows do without with_page: back, reload and save-pdf are expected over web
  // content only.
  const Case cases[] = {
      {"empty spot", MenuSource::Content, {}, with_page({})},
      {"link", MenuSource::Content, link, with_page({"open-link", "copy-link"})},
      {"image", MenuSource::Content, image, with_page({"open-image", "save-image", "copy-image"})},
      {"linked image", MenuSource::Content, linked_image,
       with_page({"open-link", "copy-link", "| open-image", "save-image", "copy-image"})},
      {"selection", MenuSource::Content, selection, with_page({"copy-selection", "search"})},
      {"field: its own entries, not the selection's", MenuSource::Content, field,
       with_page({"cut", "copy", "paste (ki)", "select-all"})},
      {"internal link: copied, never opened", MenuSource::Content, internal_link,
       with_page({"open-link (ki)", "copy-link"})},
      {"alias link", MenuSource::Content, alias_link, with_page({"open-link (ki)", "copy-link"})},
      {"chrome field", MenuSource::Chrome, field, {"cut", "copy", "paste (ki)", "select-all"}},
      {"chrome elsewhere: no menu", MenuSource::Chrome, link, {}},
      {"HUD: no menu", MenuSource::Hud, selection, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ids(context_menu_entries(c.source, c.data, {})), c.want);
  }
  // Back and forward follow the view; inspecting is offered only with developer tools on.
  auto entries = context_menu_entries(MenuSource::Content, {}, {true, true, true});
  EXPECT_EQ(ids(entries), (std::vector<std::string>{"back", "forward", "reload", "save-pdf", "| inspect"}));
  std::vector<std::string> labels;
  for (const auto& e : entries) labels.push_back(e.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Vissza", "Előre", "Újratöltés", "Mentés PDF-ként", "Vizsgálat"}));
  // The indexes follow the table above: open-link comes first for a link, select-all fourth for a
  // field.
  EXPECT_EQ(context_menu_entries(MenuSource::Content, link, {})[0].label, "Megnyitás új lapon");
  EXPECT_EQ(context_menu_entries(MenuSource::Content, field, {})[3].label, "Az összes kijelölése");
  // Every id reads back as its action.
  for (const auto& e : context_menu_entries(MenuSource::Content, linked_image, {true, true, true}))
    EXPECT_EQ(menu_action_from_id(e.id), e.action) << e.id;
  // Ids have to match exactly: a trailing space or an empty text gives no action, not a nearest
  // guess.
  EXPECT_EQ(menu_action_from_id("open-link "), std::nullopt);
  EXPECT_EQ(menu_action_from_id(""), std::nullopt);
}

TEST(ContextMenuModel, TheSearchEntryShowsTheSelectionFoldedAndCut) {
  // Runs of white space fold to one blank, the ends are trimmed and control characters vanish. The
  // single long word is cut after 24 characters; the sentence would reach 24 inside "és", so its
  // label ends after the 22 characters of its two whole words. The "a\x01" literal is split
  // because \x01b would read as one hex escape.
  const std::pair<const char*, const char*> cases[] = {
      {"alma", "Keresés: „alma”"},
      {"  alma\n\t körte  ", "Keresés: „alma körte”"},
      {"árvíztűrő tükörfúrógép és még sok más szó", "Keresés: „árvíztűrő tükörfúrógép…”"},
      {"egyetlenhosszúszóamelyikneknincsvége", "Keresés: „egyetlenhosszúszóamelyik…”"},
      {"a\x01"
       "b",
       "Keresés: „ab”"},
  };
  for (const auto& [selection, label] : cases) EXPECT_EQ(search_entry_label(selection), label) << selection;
}

TEST(ContextMenuModel, EffectsOpenOnlyWebAddressesAndSearchWithTheTemplate) {
  using K = MenuEffect::Kind;
  ContextData d;
  d.link_url = "https://a.example/x";
  d.image_url = "data:image/png;base64,AAAA";
  // The blanks at both ends tell two paths apart: copying keeps the text as it is, searching trims
  // and encodes it to k%C3%A9t+sz%C3%B3.
  d.selection = " két szó ";
  const std::string_view tpl = "https://kereso.example/?q={query}";
  struct Case {
    MenuAction action;
    MenuEffect want;
  };
  // An empty want is a default MenuEffect, which stands for doing nothing. Whole effects are
  // compared, so a wrong text or edit command fails as well as a wrong kind.
  const Case cases[] = {
      {MenuAction::OpenLinkInNewTab, {K::OpenTab, "https://a.example/x"}},
      {MenuAction::CopyLinkAddress, {K::CopyText, "https://a.example/x"}},
      {MenuAction::OpenImageInNewTab, {}},  // a data: image is no address to open
      {MenuAction::SaveImage, {K::Download, "data:image/png;base64,AAAA"}},
      {MenuAction::CopyImageAddress, {K::CopyText, "data:image/png;base64,AAAA"}},
      {MenuAction::CopySelection, {K::CopyText, " két szó "}},
      {MenuAction::SearchSelection, {K::OpenTab, "https://kereso.example/?q=k%C3%A9t+sz%C3%B3"}},
      {MenuAction::Paste, {K::Edit, "", EditCommand::Paste}},
      {MenuAction::SelectAll, {K::Edit, "", EditCommand::SelectAll}},
      {MenuAction::Back, {K::Back, ""}},
      {MenuAction::SavePdf, {K::SavePdf, ""}},
      {MenuAction::Inspect, {K::Inspect, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(menu_action_id(c.action));
    EXPECT_EQ(context_menu_effect(c.action, d, tpl), c.want);
  }
  // A page never gets an internal page, a script or a file opened by way of the menu.
  for (const char* url : {"velko://settings/", "http://velko.settings/", "http://velko.localhost/history/",
                          "javascript:alert(1)", "file:///etc/passwd", "VELKO://settings/"}) {
    ContextData bad;
    bad.link_url = bad.image_url = url;
    EXPECT_EQ(context_menu_effect(MenuAction::OpenLinkInNewTab, bad, tpl), MenuEffect{}) << url;
    EXPECT_EQ(context_menu_effect(MenuAction::OpenImageInNewTab, bad, tpl), MenuEffect{}) << url;
    // Saving accepts more than opening does, as the data: image above shows, so it is checked
    // separately: none of these addresses may turn into a download.
    EXPECT_NE(context_menu_effect(MenuAction::SaveImage, bad, tpl).kind, K::Download) << url;
  }
  // A search template that leads to an internal page is refused like any other address.
  EXPECT_EQ(context_menu_effect(MenuAction::SearchSelection, d, "velko://settings/?q={query}"), MenuEffect{});
}

// A rig on a web page in tab 0, its records cleared.
void on_page(Rig& rig) {
  // The message only asks for the navigation; the two events after it play the engine's part and
  // report the address and the title.
  rig.send(R"({"type":"nav.go","payload":{"input":"http://127.0.0.1:8080/oldal"}})");
  rig.event(event::UrlChanged{0, kPage});
  // The colon, slash and question mark are there for the save test, which expects them gone from
  // the file name.
  rig.event(event::TitleChanged{0, "Egy oldal: címmel / és jelekkel?"});
  // Tests expect exact counts, such as one show message, so what loading the page caused must not
  // be among the records.
  rig.clear_records();
}

// Payloads come in the order they were pushed, so back() is the latest. A message that has nothing
// but its type adds an empty value, which lets size() count hide messages whether or not they
// carry a payload.
std::vector<json::Value> hud_payloads(Rig& rig, std::string_view type) {
  std::vector<json::Value> out;
  for (const auto& p : rig.hud().pushes()) {
    if (member(p, "type").text == type) out.push_back(p.members.size() > 1 ? member(p, "payload") : json::Value{});
  }
  return out;
}

// choose(3, "paste") gives a payload of {"menu":3,"item":"paste"}. The item is inserted unescaped,
// so it must not hold quotes or backslashes.
std::string choose(uint64_t menu, std::string_view item) {
  return R"({"type":"context_menu.choose","payload":{"menu":)" + std::to_string(menu) + R"(,"item":")" +
         std::string(item) + "\"}}";
}

TEST(ContextMenu, ARightClickOnALinkShowsTheMenuAtThePointerAndItsEntryOpensANewTab) {
  Rig rig;
  on_page(rig);
  ContextData link;
  link.link_url = "http://127.0.0.1:8080/masik";
  link.x = 40;
  link.y = 25;
  rig.event(event::ContextMenu{MenuSource::Content, TabId{0}, link});
  auto shown = hud_payloads(rig, "context_menu.show");
  ASSERT_EQ(shown.size(), 1u);
  const uint64_t menu = *member(shown[0], "id").as_u64();
  // In window coordinates: the content view starts under the 112-pixel strip.
  EXPECT_EQ(member(shown[0], "x").text, "40");
  // 25 inside the view plus the 112 of the strip; x needs no shift.
  EXPECT_EQ(member(shown[0], "y").text, "137");
  EXPECT_EQ(member(member(shown[0], "items").items[0], "label").text, "Megnyitás új lapon");
  // The HUD covers the window and has the keyboard.
  EXPECT_EQ(*rig.hud().bounds, (Rect{0, 0, 1280, 800}));
  EXPECT_TRUE(rig.hud().visible);
  EXPECT_EQ(rig.hud().focus_moves, 1);

  // Nothing but the HUD chooses, and only for the menu on screen, from its enabled entries.
  EXPECT_FALSE(rig.send_from_tab(choose(menu, "open-link"), kPage));
  // In turn: another menu's id, an entry this menu does not offer, a disabled one and an unknown
  // one. Each has to leave the menu open, because the valid choice further down still uses the
  // same id.
  rig.send(choose(menu + 1, "open-link"));
  rig.send(choose(menu, "paste"));
  rig.send(choose(menu, "back"));  // there is no page to go back to
  rig.send(choose(menu, "nem-letezik"));
  EXPECT_EQ(rig.shell->tabs.size(), 1u);
  EXPECT_TRUE(hud_payloads(rig, "context_menu.hide").empty());

  rig.send(choose(menu, "open-link"));
  ASSERT_EQ(rig.shell->tabs.size(), 2u);
  // Read through active(), so the test also expects the new tab to come to the front.
  const TabId opened = *rig.shell->tabs.active();
  EXPECT_EQ(rig.shell->tabs.get(opened)->url, "http://127.0.0.1:8080/masik");
  // The newest content view was created with the link as its address, so the tab loads it from the
  // start.
  EXPECT_EQ(rig.factory.content_configs.back().load_url, "http://127.0.0.1:8080/masik");
  EXPECT_EQ(hud_payloads(rig, "context_menu.hide").size(), 1u);
  EXPECT_NE(*rig.hud().bounds, (Rect{0, 0, 1280, 800})) << "the HUD is back to its corner";
  // The same choice again is a stale one.
  rig.send(choose(menu, "open-link"));
  EXPECT_EQ(rig.shell->tabs.size(), 2u);
}

TEST(ContextMenu, CopyingEditingClosingAndSwitchingTabs) {
  Rig rig;
  on_page(rig);
  ContextData d;
  d.link_url = "http://127.0.0.1:8080/masik";
  d.selection = "kijelölt szöveg";
  rig.event(event::ContextMenu{MenuSource::Content, TabId{0}, d});
  // Read again after each right-click, always from the latest show message, since a choice counts
  // only for the menu on screen.
  uint64_t menu = *member(hud_payloads(rig, "context_menu.show").back(), "id").as_u64();
  rig.send(choose(menu, "copy-link"));
  EXPECT_EQ(rig.window.clipboard, (std::vector<std::string>{"http://127.0.0.1:8080/masik"}));
  EXPECT_EQ(rig.tab_view(0)->focus_moves, 1) << "the page has the keyboard again";

  rig.event(event::ContextMenu{MenuSource::Content, TabId{0}, d});
  menu = *member(hud_payloads(rig, "context_menu.show").back(), "id").as_u64();
  rig.send(choose(menu, "copy-selection"));
  EXPECT_EQ(rig.window.clipboard.back(), "kijelölt szöveg");

  // The address box's menu acts on the chrome page.
  ContextData field;
  field.editable = true;
  // Without this the paste entry would be disabled and the choice below ignored.
  field.can_paste = true;
  rig.event(event::ContextMenu{MenuSource::Chrome, std::nullopt, field});
  menu = *member(hud_payloads(rig, "context_menu.show").back(), "id").as_u64();
  rig.send(choose(menu, "paste"));
  EXPECT_EQ(rig.chrome().edits, (std::vector<EditCommand>{EditCommand::Paste}));
  EXPECT_TRUE(rig.tab_view(0)->edits.empty());

  // Escape or a click elsewhere: closed, nothing done; a stale close changes nothing.
  const size_t hides = hud_payloads(rig, "context_menu.hide").size();
  rig.event(event::ContextMenu{MenuSource::Content, TabId{0}, d});
  menu = *member(hud_payloads(rig, "context_menu.show").back(), "id").as_u64();
  rig.send(R"({"type":"context_menu.close","payload":{"menu":)" + std::to_string(menu + 5) + "}}");
  EXPECT_EQ(hud_payloads(rig, "context_menu.hide").size(), hides);
  rig.send(R"({"type":"context_menu.close","payload":{"menu":)" + std::to_string(menu) + "}}");
  EXPECT_EQ(hud_payloads(rig, "context_menu.hide").size(), hides + 1);

  // A right-click in the browser's own pages outside a field shows nothing.
  rig.event(event::ContextMenu{MenuSource::Chrome, std::nullopt, d});
  rig.event(event::ContextMenu{MenuSource::Hud, std::nullopt, d});
  // Four shows so far: link copy, selection copy, the address box and the one closed by message.
  // The two clicks just above add none, although d has a link and a selection.
  EXPECT_EQ(hud_payloads(rig, "context_menu.show").size(), 4u);

  // Another tab coming to the front takes the menu away; a background tab's click is ignored.
  rig.event(event::ContextMenu{MenuSource::Content, TabId{0}, d});
  // The new tab becomes the active one, which leaves tab 0 in the background for the next click.
  rig.send(R"({"type":"tab.new"})");
  EXPECT_EQ(hud_payloads(rig, "context_menu.hide").size(), hides + 2);
  rig.event(event::ContextMenu{MenuSource::Content, TabId{0}, d});
  // The fifth is the menu opened just before the switch; the click in the background tab adds
  // nothing.
  EXPECT_EQ(hud_payloads(rig, "context_menu.show").size(), 5u);
}

TEST(PdfFile, TheTitleBecomesASafeFileName) {
  struct Case {
    const char* title;
    const char* url;
    const char* want;
  };
  // Characters unfit for a file name turn into blanks and runs fold, so "címmel / és" becomes
  // "címmel és". Leading dots and dashes go, which avoids hidden files and names that look like
  // options. Windows device names get an underscore. When nothing is left, the host of the address
  // is used, and without a host the word "oldal".
  const Case cases[] = {
      {"Egy oldal: címmel / és jelekkel?", kPage, "Egy oldal címmel és jelekkel"},
      {"  ../../.bashrc  ", kPage, "bashrc"},
      {"a\\b*c|d<e>f\"g", kPage, "a b c d e f g"},
      {"sor\nvége\ttab", kPage, "sor vége tab"},
      {"rejtett\u202eirány", kPage, "rejtett irány"},
      {"", "https://hirek.example/cikk", "hirek.example"},
      {"///", "data:text/html,x", "oldal"},
      {"con", kPage, "con_"},
      {"LPT1", kPage, "LPT1_"},
      {"--help", kPage, "help"},
      {"pont a végén...", kPage, "pont a végén"},
  };
  for (const auto& c : cases) EXPECT_EQ(pdf_base_name(c.title, c.url), c.want) << c.title;
  // Long titles are cut on a character, within 100 bytes.
  std::string long_title;
  // "ő" takes two bytes, so 160 bytes go in and 50 whole characters, exactly 100 bytes, come out.
  for (int i = 0; i < 80; ++i) long_title += "ő";
  const std::string cut = pdf_base_name(long_title, kPage);
  EXPECT_EQ(cut.size(), 100u);
  EXPECT_TRUE(is_valid_utf8(cut));
  // Number 0 means the plain name; higher numbers are for when that is taken.
  EXPECT_EQ(pdf_file_name("a", 0), "a.pdf");
  EXPECT_EQ(pdf_file_name("a", 2), "a (2).pdf");
}

TEST(PdfFile, AnExistingFileIsNeverOverwritten) {
  TempDir dir;
  // This folder does not exist yet, so the first reservation has to create it.
  const auto folder = dir.path() / "új mappa";
  auto first = reserve_pdf_file(folder, "Cikk");
  ASSERT_TRUE(first.ok()) << first.error().display();
  EXPECT_EQ(first->filename(), "Cikk.pdf");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next call. Cikk.pdf is taken by the first reservation and (1) by this file, which leaves (2).
  std::ofstream(folder / "Cikk (1).pdf") << "már itt volt";
  auto second = reserve_pdf_file(folder, "Cikk");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->filename(), "Cikk (2).pdf");
  std::ifstream kept(folder / "Cikk (1).pdf");
  std::string text((std::istreambuf_iterator<char>(kept)), {});
  EXPECT_EQ(text, "már itt volt");
  // An empty folder path is an error, not the current directory.
  EXPECT_FALSE(reserve_pdf_file({}, "Cikk").ok());
}

TEST(SavePdf, CtrlPSavesTheActivePageIntoTheDownloadsFolderAnnouncedAsADownload) {
  Rig rig;
  on_page(rig);
  ASSERT_TRUE(rig.send_from_tab(R"({"type":"page.save_pdf"})", kPage));
  const auto folder = rig.platform.downloads_dir;
  ASSERT_EQ(rig.tab_view(0)->pdf_saves.size(), 1u);
  // Copied, as the second save adds to pdf_saves while this path and id are still needed.
  const auto save = rig.tab_view(0)->pdf_saves[0];
  EXPECT_EQ(save.path, (folder / "Egy oldal címmel és jelekkel.pdf").string());
  EXPECT_TRUE(std::filesystem::exists(save.path)) << "the name is taken before the engine writes";
  auto updates = rig.chrome_payloads("download.update");
  ASSERT_EQ(updates.size(), 1u);
  // The announced id has to be the one the view was given, since the Download events fed below
  // refer to the save by it.
  EXPECT_EQ(json::to_compact(updates[0]),
            R"({"id":)" + std::to_string(save.id) +
                R"(,"filename":"Egy oldal címmel és jelekkel.pdf","state":"in_progress","received":0,"total":-1})");

  // The second save of the same page gets a name of its own; the setting's folder wins.
  rig.event(event::Download{save.id, "Egy oldal címmel és jelekkel.pdf", "completed", 10, 10, save.path});
  EXPECT_EQ(json::to_compact(member(rig.chrome_payloads("download.update").back(), "state")), R"("completed")");
  ASSERT_TRUE(rig.send_from_tab(R"({"type":"page.save_pdf"})", kPage));
  // The first file is still on disk after its completion, so the same title moves on to (1).
  EXPECT_EQ(rig.tab_view(0)->pdf_saves[1].path, (folder / "Egy oldal címmel és jelekkel (1).pdf").string());
  EXPECT_NE(rig.tab_view(0)->pdf_saves[1].id, save.id);
  // A failed save leaves no empty file behind.
  const auto failed = rig.tab_view(0)->pdf_saves[1];
  // The name was reserved by creating a file, so an interrupted save has to delete it again, and
  // only its own: the finished one must stay.
  rig.event(event::Download{failed.id, "x.pdf", "interrupted", 0, -1, failed.path});
  EXPECT_FALSE(std::filesystem::exists(failed.path));
  EXPECT_TRUE(std::filesystem::exists(save.path));
}

}  // namespace
}  // namespace velko::testing
