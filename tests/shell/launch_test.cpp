/*
 * Follows an address from the command line to a browser that is already running. One argument is
 * first resolved to its full form or refused, then a whole command line is turned into an action
 * with its addresses or a message. The addresses travel as text: a header line, one address per
 * line and an empty line at the end, which the receiver measures with progress and reads with
 * decode. Decoding accepts addresses only in resolved form, so the sender has to resolve before it
 * encodes. The last test covers where the two sides meet: a socket and a lock file chosen by
 * profile folder.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/browser_args.h"
#include "shell/instance_message.h"
#include "shell/launch_args.h"

namespace velko {
namespace {

using launch::Action;

// ---- one argument ----

TEST(LaunchArgument, AddressBoxRulesAndOnlySchemesATabOpens) {
  // Pairs what a person may type with the exact address expected from it. The comparison is on the
  // whole string, so added slashes, lower-cased hosts and escaped spaces count too.
  struct Case {
    const char* arg;
    const char* want;  // nullptr: refused
  } cases[] = {
      {"https://example.com/a?b=1#c", "https://example.com/a?b=1#c"},
      {"HTTP://Example.COM", "http://example.com/"},
      {"  https://example.com/  ", "https://example.com/"},  // trimmed, as the address box does
      {"example.com", "https://example.com/"},               // a bare host gets https
      {"example.com/path?q=1", "https://example.com/path?q=1"},
      {"velko://localhost/settings/", "velko://localhost/settings/"},
      {"file:///tmp/a%20b.html", "file:///tmp/a%20b.html"},
      {"/tmp/a b.html", "file:///tmp/a%20b.html"},  // an absolute path names a local file
      {"/tmp/x#y?z", "file:///tmp/x#y?z"},
      {"hello world", nullptr},  // a search
      {"weather", nullptr},      // a search
      {"", nullptr},             // blank: about:blank in the address box, nothing here
      {"   ", nullptr},
      {"javascript:alert(1)", nullptr},
      {"data:text/html,<b>x</b>", nullptr},
      {"about:blank", nullptr},
      {"ftp://example.com/", nullptr},
      {"mailto:a@example.com", nullptr},
      {"https://example.com/\nx", nullptr},  // no control characters
      {"https://exa\tmple.com/", nullptr},
      {"http://[::1", nullptr},
  };
  for (const auto& c : cases) {
    // The result is optional: a refusal is an empty value, with no reason given at this level.
    auto got = launch::resolve_argument(c.arg);
    if (c.want) {
      ASSERT_TRUE(got.has_value()) << c.arg;
      EXPECT_EQ(*got, c.want) << c.arg;
      // What a first pass yields passes again unchanged: the hand-over relies on it.
      EXPECT_EQ(launch::resolve_argument(*got), *got) << c.arg;
    } else {
      EXPECT_FALSE(got.has_value()) << c.arg << " -> " << got.value_or("");
    }
  }
}

// ---- the whole command line ----

TEST(LaunchArguments, OptionsAddressesAndRefusals) {
  // For an action other than Run, urls stays empty. A null message_part leaves the message
  // unchecked.
  struct Case {
    std::vector<std::string> args;
    Action action;
    std::vector<std::string> urls;
    const char* message_part;  // for Refuse
  } cases[] = {
      {{}, Action::Run, {}, nullptr},
      {{"--version"}, Action::Version, {}, nullptr},
      {{"--help"}, Action::Help, {}, nullptr},
      {{"example.com", "https://a.example/x"}, Action::Run, {"https://example.com/", "https://a.example/x"}, nullptr},
      {{"--", "example.com"}, Action::Run, {"https://example.com/"}, nullptr},
      {{"--", "-x"}, Action::Refuse, {}, "\"-x\" nem webcím"},  // after "--" an address, and "-x" is not one
      {{"--bogus"}, Action::Refuse, {}, "ismeretlen kapcsoló: --bogus"},
      {{"-v"}, Action::Refuse, {}, "ismeretlen kapcsoló: -v"},
      {{"example.com", "--version"}, Action::Refuse, {}, "--version kapcsoló csak egyedül állhat"},
      {{"--help", "--version"}, Action::Refuse, {}, "csak egyedül állhat"},
      {{"example.com", "hello world"}, Action::Refuse, {}, "\"hello world\" nem webcím"},
      {{"a\x1b[31m"}, Action::Refuse, {}, "(vezérlőkaraktert tartalmaz) nem webcím"},
  };
  for (const auto& c : cases) {
    auto r = launch::parse_arguments(c.args);
    std::string shown;
    // The brackets show in a failure where each argument begins and ends, since an argument may
    // itself contain spaces.
    for (const auto& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(r.action, c.action) << shown;
    // One bad argument spoils the whole line: "example.com" followed by "hello world" must give no
    // addresses, although the first would resolve by itself.
    EXPECT_EQ(r.urls, c.action == Action::Run ? c.urls : std::vector<std::string>{}) << shown;
    if (c.message_part) {
      EXPECT_NE(r.message.find(c.message_part), std::string::npos) << shown << " -> " << r.message;
      EXPECT_EQ(r.message.find('\n'), std::string::npos) << "one line";
      // The message may end up on a terminal, where an echoed escape character would be acted on.
      // The argument holding \x1b is therefore described in words instead of quoted.
      EXPECT_EQ(r.message.find('\x1b'), std::string::npos) << "no control characters echoed";
    }
  }
}

TEST(LaunchArguments, VersionAndHelpAreOneLine) {
  EXPECT_EQ(launch::version_line(), "velko " + std::string(kVersion));
  for (const auto& line : {launch::version_line(), launch::help_line()}) {
    EXPECT_FALSE(line.empty());
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  }
  EXPECT_NE(launch::help_line().find("--version"), std::string::npos);
}

// ---- the hand-over message ----

TEST(InstanceMessage, RoundTripAndWhatTheReceiverRefuses) {
  // Already in resolved form, as decode demands, so they must come back exactly as they went in.
  const std::vector<std::string> urls = {"https://example.com/", "file:///tmp/a%20b.html",
                                         "velko://localhost/history/"};
  const std::string wire = instance::encode(urls);
  auto back = instance::decode(wire);
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, urls);
  auto empty = instance::decode(instance::encode({}));  // a bare second start: only raise the window
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  // A good header for the handmade messages below, so that each of those using it is refused for
  // its own fault and not for the header.
  const std::string h = std::string(instance::kHeader) + "\n";
  struct Case {
    const char* name;
    std::string message;
  } refused[] = {
      {"wrong header", "velko-open 2\nhttps://example.com/\n\n"},
      {"no header", "https://example.com/\n\n"},
      {"a search", h + "hello world\n\n"},
      {"not in resolved form", h + "example.com\n\n"},  // a sender must resolve before sending
      {"javascript", h + "javascript:alert(1)\n\n"},
      {"carriage return", h + "https://example.com/\r\n\n"},
      {"data after the end", h + "https://example.com/\n\nhttps://b.example/\n\n"},
      {"unfinished", h + "https://example.com/\n"},
  };
  // These are written by hand because encode has no way to be asked for a wrong header, a missing
  // end or trailing data.
  for (const auto& c : refused) EXPECT_FALSE(instance::decode(c.message)) << c.name;

  // The limit is inclusive: exactly kMaxUrls addresses pass, and one more makes decode refuse the
  // whole message instead of cutting the list.
  std::vector<std::string> many(instance::kMaxUrls, "https://example.com/");
  EXPECT_TRUE(instance::decode(instance::encode(many)));
  many.push_back("https://example.com/");
  EXPECT_FALSE(instance::decode(instance::encode(many)));
}

TEST(InstanceMessage, ProgressAndTheSizeLimit) {
  const std::string h = std::string(instance::kHeader) + "\n";
  // The address line has its own line break, but the empty line that ends a message has not come,
  // so the receiver must go on reading.
  auto p = instance::progress(h + "https://example.com/\n");
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, instance::Progress::Incomplete);
  // A header followed at once by the empty line is complete: this is the message without
  // addresses.
  p = instance::progress(h + "\n");
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, instance::Progress::Complete);
  // A writer that never ends its message cannot make the receiver keep more than the limit.
  const std::string endless = h + std::string(instance::kMaxMessageBytes, 'a');
  // With the header in front, this is longer than kMaxMessageBytes. The answer has to be a
  // failure, not Incomplete, or the receiver would go on reading.
  EXPECT_FALSE(instance::progress(endless));
  // Nor can a single too-long address slip through once the end arrives.
  EXPECT_FALSE(instance::decode(h + "https://example.com/" + std::string(instance::kMaxMessageBytes, 'a') + "\n\n"));
}

// Two starts find each other only if they work out the same paths, so the names must depend on the
// profile folder and not on how it was written.
TEST(InstanceMessage, EndpointPerProfileInTheRuntimeFolder) {
  auto a = instance::endpoint("/run/user/1000", "/home/a/.local/share/velko");
  auto a2 = instance::endpoint("/run/user/1000", "/home/a/.local/share/velko/");
  auto b = instance::endpoint("/run/user/1000", "/home/b/.local/share/velko");
  EXPECT_EQ(a.folder, "/run/user/1000/velko");
  EXPECT_EQ(a.socket.parent_path(), a.folder);
  EXPECT_EQ(a.lock.parent_path(), a.folder);
  EXPECT_EQ(a.socket.extension(), ".sock");
  EXPECT_EQ(a.lock.extension(), ".lock");
  // Socket and lock differ only in their extension, so one profile's lock cannot be paired with
  // another's socket.
  EXPECT_EQ(a.socket.stem(), a.lock.stem());
  EXPECT_NE(a.socket, b.socket);
  EXPECT_EQ(a.socket, a2.socket) << "a trailing slash is the same profile";
  // Unix socket addresses have a small fixed room for the path, so the generated name must stay
  // short.
  EXPECT_LE(a.socket.string().size(), instance::kMaxSocketPath);

  // The first argument is the environment's value and is used only if it is an absolute path.
  // Null, empty and relative values give way to the cache folder.
  EXPECT_EQ(instance::runtime_dir("/run/user/1000", "/home/a/.cache/velko"), "/run/user/1000");
  EXPECT_EQ(instance::runtime_dir(nullptr, "/home/a/.cache/velko"), "/home/a/.cache/velko");
  EXPECT_EQ(instance::runtime_dir("", "/home/a/.cache/velko"), "/home/a/.cache/velko");
  EXPECT_EQ(instance::runtime_dir("relative/run", "/home/a/.cache/velko"), "/home/a/.cache/velko");
}

}  // namespace
}  // namespace velko
