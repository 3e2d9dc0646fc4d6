/*
 * Runs the installer download and the package signature check over real loopback connections, with
 * servers that also cut off, stall or send odd headers. A typical test publishes a body and its
 * signature on PackageServer, calls download_installer with the fixture's config, offer and
 * target, and reads the result from Events: progress reports, if there are any, followed by
 * exactly one final event. KeyPair::sign writes the signed message out by hand, so the production
 * signer and verifier are held against an independent copy of the format. An offered version has
 * to be newer than the running 0.1.3 before anything is fetched.
 */
#include "update/download.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <condition_variable>
#include <fstream>

#include "base/fs.h"
#include "loopback.h"
#include "update/signature.h"
#include "update/update_check.h"

namespace velko::update {
namespace {

using testing::LoopbackServer;
using namespace std::chrono_literals;

// Repeatable filler bytes: the same n and seed always give the same string, so the /cut and /stall
// handlers can produce their bodies on the spot. Unsigned arithmetic wraps by definition, and n =
// 0 gives an empty string.
std::string pattern(size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    // The top byte is taken because the low bits of such a generator repeat after short periods.
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// The version every test offers unless it says otherwise: newer than the running 0.1.3.
constexpr const char* kOffered = "0.2.0";

// Each instance draws a fresh random key pair, so a second KeyPair serves as the wrong key. The
// public key goes to the verifier and the secret key stays here for sign.
struct KeyPair {
  PublicKey pk{};
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  KeyPair() {
    // sodium_init has to come before key generation. It returns 1 when the library is already
    // initialised, so only a negative value is a failure.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk.data(), sk);
  }
  // The signature a publisher's release tooling makes for `data` as the package of `version`,
  // written out here by hand: "velko-package", the version and the SHA-512 in hex, one per
  // line, signed with plain Ed25519.
  std::string sign(const std::string& data, const std::string& version = kOffered) const {
    unsigned char digest[crypto_hash_sha512_BYTES];
    crypto_hash_sha512(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    std::string message = "velko-package\n" + version + "\n";
    for (unsigned char b : digest) {
      // Two hex digits and the terminating NUL. The digits are lower case, and since the text
      // itself is signed, upper case would give a different message.
      char h[3];
      std::snprintf(h, sizeof h, "%02x", b);
      message += h;
    }
    // The closing line break is part of the signed message; leaving it out would invalidate the
    // signature.
    message += "\n";
    unsigned char sig[crypto_sign_BYTES];
    // The detached form yields just the 64 signature bytes, which is the whole content of a .sig
    // file. The length pointer may be null because the size is fixed.
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk);
    return std::string(reinterpret_cast<char*>(sig), sizeof sig);
  }
};

class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the X's in place, so this has to be a writable array and not a pointer to
    // a literal.
    char tmpl[] = "/tmp/velko-update-test-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which matters in a destructor.
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A package server: /pkg/<name> answers with the registered body, /pkg/<name>.sig with its
// registered signature; some paths misbehave on purpose.
class PackageServer {
 public:
  PackageServer() {
    // The routes are registered before server_.start() at the end, so the first request already
    // finds all of them.
    server_.http.Get(R"(/pkg/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
      // Handlers run on the server's threads while the test calls put, requests and last_headers,
      // so the shared members are touched only under mu_.
      std::lock_guard lock(mu_);
      // Signature requests under /pkg/ count too, as do ones answered with 404 or 403; the other
      // routes are not counted.
      ++requests_;
      last_headers_ = req.headers;
      auto it = files_.find(req.matches[1]);
      if (it == files_.end()) {
        res.status = 404;
        return;
      }
      // Files whose names start with "q" are handed out only with their token, like a file
      // host's signed links.
      if (it->first.front() == 'q' && req.get_param_value("token") != "t0k") {
        res.status = 403;
        return;
      }
      res.set_content(it->second, "application/octet-stream");
    });
    // The same bodies without Content-Length (chunked).
    server_.http.Get(R"(/chunked/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::string body;
      {
        std::lock_guard lock(mu_);
        // The body is copied under the lock because the provider below runs after this handler has
        // returned, when the lock is no longer held.
        body = files_.at(req.matches[1]);
      }
      res.set_chunked_content_provider("application/octet-stream", [body](size_t offset, httplib::DataSink& sink) {
        if (offset >= body.size()) {
          sink.done();
          return true;
        }
        // Pieces hold at most 50,000 bytes, so a body of 100,000 takes two, and the next call, at
        // offset 100,000, ends the response.
        sink.write(body.data() + offset, std::min<size_t>(50000, body.size() - offset));
        return true;
      });
    });
    // Announces 300,000 bytes, sends 100,000 and closes the connection.
    server_.http.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(300000, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink& sink) {
        // Returning false breaks the response off. The first call, at offset 0, sends 100,000
        // bytes and the second stops here, 200,000 short of the announced length.
        if (offset >= 100000) return false;
        std::string part = pattern(100000);
        sink.write(part.data(), part.size());
        return true;
      });
    });
    // Eight pieces of 1000 bytes, 300 ms apart.
    server_.http.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
        if (offset >= 8000) {
          sink.done();
          return true;
        }
        // The first piece goes out at once, so eight pieces have seven pauses between them, about
        // 2.1 seconds in all.
        if (offset > 0) std::this_thread::sleep_for(300ms);
        std::string part(1000, 't');
        sink.write(part.data(), part.size());
        return true;
      });
    });
    // Sends the head, then nothing for five seconds (less when the test ends).
    server_.http.Get("/silent", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1000, "application/octet-stream", [this](size_t, size_t, httplib::DataSink&) {
        // The wait is cut into 50 ms steps that look at closing_, so tearing the server down does
        // not have to sit out all five seconds.
        for (int i = 0; i < 100 && !closing_; ++i) std::this_thread::sleep_for(50ms);
        return false;
      });
    });
    // Sends part of the body, then stalls past the client's time-out.
    server_.http.Get("/stall", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(200000, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset == 0) {
          std::string part = pattern(70000);
          sink.write(part.data(), part.size());
          return true;
        }
        // Three seconds without data exceed the 1 s stall limit that the stall test sets, so the
        // client gives up first.
        std::this_thread::sleep_for(3000ms);
        return false;
      });
    });
    server_.start();
  }
  // The flag is raised before any member is destroyed, which releases a /silent handler that is
  // still waiting while the server shuts down.
  ~PackageServer() { closing_ = true; }

  // Registering a name again replaces its body. A signature is an ordinary entry named with ".sig"
  // at the end.
  void put(const std::string& name, std::string body) {
    std::lock_guard lock(mu_);
    files_[name] = std::move(body);
  }
  std::string url(const std::string& path) const { return server_.url(path); }
  httplib::Headers last_headers() {
    std::lock_guard lock(mu_);
    return last_headers_;
  }
  int requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  // Declared before server_ and therefore destroyed after it, since the /silent handler reads this
  // flag until the server is gone.
  std::atomic<bool> closing_{false};
  LoopbackServer server_;
  std::mutex mu_;
  int requests_ = 0;
  std::map<std::string, std::string> files_;
  httplib::Headers last_headers_;
};

// Collects what a download posts, from whichever thread it posts. Only the poster takes mu; the
// reading methods do not, so they may be called once the download has ended or while the caller
// holds mu.
struct Events {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<DownloadEvent> list;
  std::vector<std::string> threads;

  PostDownloadEvent poster() {
    // The callback keeps a pointer to this object, so the Events must outlive the download, also
    // one running on its own thread.
    return [this](DownloadEvent e) {
      // Linux thread names take at most 16 bytes with their NUL, so 32 is enough. The name read is
      // that of the posting thread.
      char name[32] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      std::lock_guard lock(mu);
      list.push_back(std::move(e));
      threads.emplace_back(name);
      cv.notify_all();
    };
  }
  std::vector<UpdateProgress> progress() {
    std::vector<UpdateProgress> out;
    for (const auto& e : list) {
      if (auto* p = std::get_if<UpdateProgress>(&e)) out.push_back(*p);
    }
    return out;
  }
  // The last event, which must be the only non-progress one.
  const DownloadEvent& outcome() {
    size_t others = 0;
    for (const auto& e : list) others += !std::holds_alternative<UpdateProgress>(e);
    EXPECT_EQ(others, 1u);
    EXPECT_FALSE(list.empty());
    return list.back();
  }
  std::string error() {
    auto* e = std::get_if<UpdateError>(&outcome());
    // A placeholder text instead of a null access makes an unexpected success show up as a
    // readable mismatch in the comparisons.
    return e ? e->message : "(no error)";
  }
};

std::string read_file(const std::filesystem::path& p) {
  auto r = fs::read_file(p);
  // No test body has this text, so an unreadable file fails the content comparison with a clear
  // message.
  return r.ok() ? *r : "(unreadable)";
}

// Every test gets its own keys, server and temporary folder, so no package or signature carries
// over from one test to the next.
class Download : public ::testing::Test {
 protected:
  DownloadConfig config() const {
    DownloadConfig c;
    c.package = linux_package();
    c.http.allow_plain_http = true;  // this server speaks plain http; tls_test.cpp covers https
    // Built last, because the verifier is handed the http settings too and has to be allowed to
    // use this plain http server for the signature.
    c.verifier = std::make_shared<Ed25519PackageVerifier>(keys.pk, c.http);
    return c;
  }
  PackageOffer offer(const std::string& path, const std::string& version = kOffered) const {
    return {server.url(path), version};
  }
  // Registers `body` under `name` with a good signature.
  void publish(const std::string& name, const std::string& body) {
    server.put(name, body);
    server.put(name + ".sig", keys.sign(body));
  }
  // The cache folder does not exist when a test starts, so a successful download has to create it.
  std::filesystem::path target() const { return installer_path(dir.path() / "cache", linux_package()); }

  KeyPair keys;
  PackageServer server;
  TempDir dir;
};

TEST_F(Download, ProgressIsReportedEvery256KiBAndOnceAtTheEnd) {
  // A report is due once 262,144 bytes have come in since the previous one, and a final one
  // follows at the end in any case. So 262,144 bytes give two equal reports, 262,143 only the
  // final one, and an empty body still reports 0 once.
  struct Case {
    size_t size;
    bool chunked;
    std::vector<uint64_t> reports;  // received at each progress event
  } cases[] = {
      {100000, false, {100000}}, {100000, true, {100000}}, {262144, false, {262144, 262144}},
      {262143, false, {262143}}, {0, false, {0}},
  };
  for (const auto& c : cases) {
    const std::string name = "p" + std::to_string(c.size);
    const std::string body = pattern(c.size, static_cast<unsigned>(c.size));
    publish(name, body);
    Events events;
    // The signature address is the package address with ".sig" added, so a chunked package gets a
    // chunked signature, served from the same map.
    download_installer(config(), offer((c.chunked ? "/chunked/" : "/pkg/") + name), target(), events.poster());
    auto* ready = std::get_if<UpdateReady>(&events.outcome());
    ASSERT_TRUE(ready) << c.size << ": " << events.error();
    EXPECT_EQ(ready->msi_path, target().string());
    EXPECT_EQ(read_file(target()), body);
    std::vector<UpdateProgress> expected;
    for (uint64_t r : c.reports) {
      // A chunked response carries no Content-Length, so its total stays unknown in every report.
      expected.push_back({r, c.chunked ? std::nullopt : std::optional<uint64_t>(c.size)});
    }
    EXPECT_EQ(events.progress(), expected) << c.size << (c.chunked ? " chunked" : "");
  }
}

TEST_F(Download, LargeBodiesReportAtMostEveryPieceAfter256KiB) {
  const std::string body = pattern(1000000, 7);
  publish("big", body);
  for (const char* prefix : {"/pkg/", "/chunked/"}) {
    Events events;
    download_installer(config(), offer(std::string(prefix) + "big"), target(), events.poster());
    ASSERT_TRUE(std::holds_alternative<UpdateReady>(events.outcome())) << events.error();
    // Exactly three reports must precede the final one: at their widest spacing they need 3 ×
    // 327,679 = 983,037 bytes, which fits into 1,000,000, while a fourth would need at least 4 ×
    // 262,144 = 1,048,576.
    auto progress = events.progress();
    // The counter passes 262,144 within one 65,536-byte piece, so the three reports before the
    // final one each come 262,144 to 327,679 bytes after the previous.
    ASSERT_EQ(progress.size(), 4u) << prefix;
    uint64_t last = 0;
    // The final report is left out of the spacing check, since it comes at the end of the body
    // however few bytes have arrived since the last one.
    for (size_t i = 0; i + 1 < progress.size(); ++i) {
      EXPECT_GE(progress[i].received - last, 262144u);
      EXPECT_LT(progress[i].received - last, 262144u + 65536u);
      last = progress[i].received;
    }
    EXPECT_EQ(progress.back().received, 1000000u);
    for (const auto& p : progress) {
      EXPECT_EQ(p.total, std::string(prefix) == "/pkg/" ? std::optional<uint64_t>(1000000) : std::nullopt);
    }
    EXPECT_EQ(read_file(target()), body);
  }
}

TEST_F(Download, SendsOnlyTheUserAgentAndReplacesAnOldFile) {
  publish("p", "new package");
  // The folder is made by hand so that an old file can be put there. That file is 5000 bytes long
  // and the new package 11, so writing over it without truncating would leave a visible tail.
  ASSERT_TRUE(fs::create_directories(target().parent_path()).ok());
  { std::ofstream(target()) << std::string(5000, 'o'); }
  Events events;
  download_installer(config(), offer("/pkg/p"), target(), events.poster());
  ASSERT_TRUE(std::holds_alternative<UpdateReady>(events.outcome())) << events.error();
  EXPECT_EQ(read_file(target()), "new package");
  httplib::Headers headers = server.last_headers();  // the package request, not the signature's
  std::vector<std::string> names;
  for (const auto& [k, v] : headers) {
    // Headers that the test server adds to the request itself are filtered out, leaving what the
    // client sent.
    if (!testing::added_by_server(k)) names.push_back(k);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Host", "User-Agent"}));
  EXPECT_EQ(headers.find("User-Agent")->second, "VELKO-Updater/0.1.3");
}

TEST_F(Download, FailuresArePostedOnceAndLeaveNoPartialFile) {
  const std::string body = pattern(150000, 3);
  publish("good", body);
  server.put("unsigned", body);
  server.put("wrong-content", body);
  // A genuine signature by the right key, but over a body one byte longer.
  server.put("wrong-content.sig", keys.sign(body + "x"));
  KeyPair other;
  server.put("wrong-key", body);
  server.put("wrong-key.sig", other.sign(body));
  server.put("short-sig", body);
  // An Ed25519 signature is 64 bytes. This row has 63 and the next 65; in the longer one the first
  // 64 bytes are valid, so extra bytes must not be ignored.
  server.put("short-sig.sig", keys.sign(body).substr(0, 63));
  server.put("long-sig", body);
  server.put("long-sig.sig", keys.sign(body) + "x");

  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {"/pkg/missing", "Letöltés sikertelen: Telepítő letöltés hívás sikertelen: HTTP 404 Not Found (" +
                           server.url("/pkg/missing") + ")"},
      {"/cut", "Letöltés sikertelen: Telepítő letöltés olvasási hiba"},
      {"/pkg/unsigned", "Letöltés sikertelen: A telepítő aláírása nem tölthető le"},
      {"/pkg/wrong-content", "Letöltés sikertelen: A telepítő aláírása érvénytelen"},
      {"/pkg/wrong-key", "Letöltés sikertelen: A telepítő aláírása érvénytelen"},
      {"/pkg/short-sig", "Letöltés sikertelen: A telepítő aláírása érvénytelen"},
      {"/pkg/long-sig", "Letöltés sikertelen: A telepítő aláírása érvénytelen"},
  };
  // All rows share one target path, so a partial file left behind by one row would also show up in
  // the next.
  for (const auto& c : cases) {
    Events events;
    download_installer(config(), offer(c.path), target(), events.poster());
    EXPECT_EQ(events.error(), c.message) << c.path;
    EXPECT_FALSE(std::filesystem::exists(target())) << c.path;
  }

  // A stalled body runs into the stall time-out while being read.
  DownloadConfig quick = config();
  // One second is shorter than the server's three-second silence, so the read ends by the limit
  // and not by the server closing.
  quick.http.stall_timeout = 1s;
  Events stalled;
  download_installer(quick, offer("/stall"), target(), stalled.poster());
  EXPECT_EQ(stalled.error(), "Letöltés sikertelen: Telepítő letöltés olvasási hiba");
  EXPECT_FALSE(std::filesystem::exists(target()));

  // Without a verifier nothing passes.
  DownloadConfig unchecked = config();
  // The package used here is correctly signed, so the missing verifier is the only possible reason
  // for the refusal.
  unchecked.verifier = nullptr;
  Events none;
  download_installer(unchecked, offer("/pkg/good"), target(), none.poster());
  EXPECT_EQ(none.error(), "Letöltés sikertelen: A telepítő aláírása nem ellenőrizhető");
  EXPECT_FALSE(std::filesystem::exists(target()));

  // The Windows texts name the MSI.
  DownloadConfig windows = config();
  // The failure is the same as in the /cut row above; only the package description differs, and
  // with it the wording.
  windows.package = windows_package();
  Events msi;
  download_installer(windows, offer("/cut"), target(), msi.poster());
  EXPECT_EQ(msi.error(), "Letöltés sikertelen: MSI letöltés olvasási hiba");
}

TEST_F(Download, FolderAndFileThatCannotBeCreated) {
  publish("good", "package");
  // A file where the cache folder should be.
  { std::ofstream(dir.path() / "cache") << "x"; }
  Events events;
  download_installer(config(), offer("/pkg/good"), target(), events.poster());
  EXPECT_EQ(events.error(), "Letöltés sikertelen: Letöltés könyvtár létrehozása: " + target().parent_path().string());
  // No progress at all means the failure came before any of the body was reported.
  EXPECT_TRUE(events.progress().empty());

  // A folder where the package file should be.
  const std::filesystem::path folder_target = dir.path() / "other" / "updates" / "pkg";
  // The parent folders exist this time, so creating the folder succeeds and opening the file is
  // the step that fails.
  std::filesystem::create_directories(folder_target);
  Events events2;
  download_installer(config(), offer("/pkg/good"), folder_target, events2.poster());
  EXPECT_EQ(events2.error(), "Letöltés sikertelen: Telepítő fájl létrehozása: " + folder_target.string());
  // Cleaning up after the failure must not remove something that the download did not create.
  EXPECT_TRUE(std::filesystem::is_directory(folder_target));
}

// Runs in a child process: a file-size limit makes the write fail part way, and the limit
// must touch nothing else.
[[noreturn]] void download_past_file_size_limit(const std::filesystem::path& target) {
  PackageServer own;
  KeyPair k;
  // Larger than the 150,000-byte limit set below, so the write is certain to run into it.
  const std::string body = pattern(400000, 9);
  own.put("p", body);
  own.put("p.sig", k.sign(body));
  DownloadConfig c;
  c.package = linux_package();
  c.http.allow_plain_http = true;
  c.verifier = std::make_shared<Ed25519PackageVerifier>(k.pk, c.http);
  ::signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ ignored, a write beyond the limit returns an error; by default the signal would
  // kill the process before the error path could run.
  struct rlimit lim {};
  // The limit holds for the whole process, and lowering the hard value cannot be undone without
  // privileges, so this must not run in the test process itself.
  lim.rlim_cur = lim.rlim_max = 150000;
  ::setrlimit(RLIMIT_FSIZE, &lim);
  Events events;
  download_installer(c, {own.url("/pkg/p"), kOffered}, target, events.poster());
  // No progress is expected because writing stops at 150,000 bytes, well before the first report
  // is due at 262,144.
  const bool ok = events.error() == "Letöltés sikertelen: Telepítő fájl írása" && !std::filesystem::exists(target) &&
                  events.progress().empty();
  // EXPECT_EXIT matches its pattern against the child's stderr, so the message has to be printed
  // there.
  std::fprintf(stderr, "%s\n", events.error().c_str());
  // _Exit ends the process at once, without running destructors or waiting for the server's
  // threads. The exit code carries the verdict to the parent.
  std::_Exit(ok ? 0 : 1);
}

TEST_F(Download, WriteFailureRemovesThePartialFile) {
  // The threadsafe style starts the test program anew for the child instead of continuing from a
  // bare fork, which matters here because the fixture's server has threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(download_past_file_size_limit(target()), ::testing::ExitedWithCode(0), "Telepítő fájl írása");
}

TEST(ContentLength, IsReadStrictly) {
  // One optional plus sign and then nothing but ASCII digits. Leading zeros are fine, and
  // 18446744073709551615 (2^64 - 1) is the largest value; one more has to give no value instead of
  // wrapping round to 0.
  struct Case {
    const char* text;
    std::optional<uint64_t> value;
  } cases[] = {
      {"0", 0},
      {"123", 123},
      {"+123", 123},
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"-1", std::nullopt},
      {" 12", std::nullopt},
      {"12 ", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"12,13", std::nullopt},
      {"\xD9\xA1", std::nullopt},  // ARABIC-INDIC DIGIT ONE
  };
  for (const auto& c : cases) EXPECT_EQ(parse_content_length(c.text), c.value) << c.text;
}

// Answers every request with a hand-written head, for header values cpp-httplib would not send:
// the package with `content_length` as its Content-Length, or the signature for ".sig".
class RawServer {
 public:
  // The socket is bound and listening before the thread starts, so url() can be used as soon as
  // the constructor returns.
  RawServer(std::string content_length, std::string body, std::string sig)
      : length_(std::move(content_length)), body_(std::move(body)), sig_(std::move(sig)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // The address was bound with port 0, which lets the system pick a free port; getsockname tells
    // which one it chose.
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(fd_, 4);
    // Connections are served one after another on this thread. That is enough because each
    // response ends with its connection, so the signature is asked for on a new one.
    thread_ = std::thread([this] {
      while (true) {
        int c = ::accept(fd_, nullptr, nullptr);
        // accept fails once the destructor has shut the socket down, and that is how the loop
        // ends.
        if (c < 0) return;
        std::string request;
        char buf[4096];
        // A request head can arrive in several pieces, so reading goes on until the blank line
        // that ends it.
        while (request.find("\r\n\r\n") == std::string::npos) {
          ssize_t n = ::recv(c, buf, sizeof buf, 0);
          if (n <= 0) break;
          request.append(buf, static_cast<size_t>(n));
        }
        // The signature's address ends in ".sig", so in the request line that suffix stands
        // directly before the HTTP version.
        const bool sig = request.find(".sig HTTP/") != std::string::npos;
        // Only the package gets the hand-written length. The signature's is its real size, so an
        // odd value affects the package transfer alone.
        std::string response =
            "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + (sig ? std::to_string(sig_.size()) : length_) +
            "\r\n\r\n" + (sig ? sig_ : body_);
        ::send(c, response.data(), response.size(), MSG_NOSIGNAL);
        ::close(c);
      }
    });
  }
  ~RawServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    // The join has to follow the shutdown, which wakes the thread from accept; in the other order
    // it would wait forever.
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/pkg"; }

 private:
  std::string length_, body_, sig_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(Download, ContentLengthAsTheServerWroteIt) {
  const std::string body = "hello";
  // In the second row the spaces around the number are dropped before it is parsed, since
  // parse_content_length itself refuses them. A total of 5 is the true length of "hello".
  struct Case {
    const char* header;
    std::optional<uint64_t> total;
    const char* error;
  } cases[] = {
      {"+5", 5, nullptr},
      {"  5  ", 5, nullptr},
      {"99999999999999999999999", std::nullopt, nullptr},  // too large for 64 bits: unknown
      // Not a number at all: the message framing is broken, which HTTP/1.1 makes an error.
      {"abc", std::nullopt, "Letöltés sikertelen: Telepítő letöltés hívás sikertelen: Invalid Content-Length: value"},
  };
  for (const auto& c : cases) {
    RawServer raw(c.header, body, keys.sign(body));
    Events events;
    download_installer(config(), {raw.url(), kOffered}, target(), events.poster());
    if (c.error) {
      EXPECT_EQ(events.error(), c.error) << c.header;
      // A row that expects an error has no package and no final report to check.
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<UpdateReady>(events.outcome())) << c.header << ": " << events.error();
    // Five bytes are far below the reporting step, so only the final report is posted.
    EXPECT_EQ(events.progress(), (std::vector<UpdateProgress>{{5, c.total}})) << c.header;
  }
}

TEST_F(Download, TheDownloadThreadAndTheChannelConfiguration) {
  const std::string body = pattern(300000, 5);
  publish("threaded", body);
  Events events;
  // The production settings of a channel whose key is the test key.
  DownloadConfig channel_config =
      download_config(UpdateChannel{"https://example.invalid/latest", keys.pk, std::nullopt},
                      Installation{InstallKind::AppImage, "/opt/VELKO.AppImage"});
  EXPECT_FALSE(channel_config.http.allow_plain_http);
  // A package takes as long as the line needs; only a stalled transfer fails.
  EXPECT_EQ(channel_config.http.timeout, 0ms);
  EXPECT_EQ(channel_config.http.stall_timeout, 30s);
  // The production settings refuse this plain-http server; with that one switch turned for the
  // loopback server, the channel's verifier and thread take the package.
  Events refused;
  download_installer(channel_config, offer("/pkg/threaded"), target(), refused.poster());
  EXPECT_EQ(refused.error(),
            "Letöltés sikertelen: Telepítő letöltés hívás sikertelen: A cím nem https: " + server.url("/pkg/threaded"));
  channel_config.http.allow_plain_http = true;
  // The verifier makes its own request for the signature, so it is built again with the changed
  // settings.
  channel_config.verifier = std::make_shared<Ed25519PackageVerifier>(keys.pk, channel_config.http);
  ASSERT_TRUE(start_installer_download(channel_config, offer("/pkg/threaded"), target(), events.poster()));
  // From here on the download thread can post at the same time. The lock is held while the list is
  // examined, and wait_for releases it only while waiting.
  std::unique_lock lock(events.mu);
  // The predicate is checked before the first wait, so a download that has already finished is not
  // missed. It asks for a final event because progress reports wake the waiter as well.
  ASSERT_TRUE(events.cv.wait_for(
      lock, 20s, [&] { return !events.list.empty() && !std::holds_alternative<UpdateProgress>(events.list.back()); }));
  auto* ready = std::get_if<UpdateReady>(&events.list.back());
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->msi_path, target().string());
  for (const auto& t : events.threads) EXPECT_EQ(t, "velko-update-do");  // "velko-update-download", cut to 15
}

TEST(Signature, BindsTheVersionAndEveryByteOfThePackage) {
  KeyPair keys;
  TempDir dir;
  const std::filesystem::path file = dir.path() / "f";
  const std::string body = pattern(200001, 11);
  { std::ofstream(file, std::ios::binary) << body; }
  // The span only borrows the string's bytes, so the string has to stay alive for as long as the
  // span is used.
  auto bytes = [](const std::string& s) {
    return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  };
  const std::string sig = keys.sign(body, "0.2.0");
  EXPECT_TRUE(verify_package_signature(file, "0.2.0", bytes(sig), keys.pk).ok());

  std::string flipped = sig;
  flipped[10] ^= 1;
  // The third row signs the text "v0.2.0". It names the same release, but the version is part of
  // the signed bytes, so the message for "0.2.0" is a different one.
  struct Case {
    const char* name;
    std::string signature;
    std::string version;
  } bad[] = {
      {"a flipped bit", flipped, "0.2.0"},
      {"another version", sig, "0.2.1"},
      {"the same version written differently", keys.sign(body, "v0.2.0"), "0.2.0"},
      {"short", sig.substr(0, 63), "0.2.0"},
      {"long", sig + "x", "0.2.0"},
  };
  for (const auto& c : bad) {
    auto st = verify_package_signature(file, c.version, bytes(c.signature), keys.pk);
    ASSERT_FALSE(st.ok()) << c.name;
    EXPECT_EQ(st.error().display(), "A telepítő aláírása érvénytelen") << c.name;
  }
  // The bare file signed (the old scheme, pre-hashed or not) is not a package signature.
  unsigned char pure[crypto_sign_BYTES];
  // A valid Ed25519 signature by the right key, but over the package bytes alone: the message
  // lacks the first line and the version that the verifier puts in.
  crypto_sign_detached(pure, nullptr, reinterpret_cast<const unsigned char*>(body.data()), body.size(), keys.sk);
  EXPECT_FALSE(verify_package_signature(file, "0.2.0", std::span<const unsigned char>(pure), keys.pk).ok());
  crypto_sign_state st;
  // libsodium's multi-part calls hash the data first and make an Ed25519ph signature, which does
  // not verify as plain Ed25519 even over the same bytes.
  crypto_sign_init(&st);
  crypto_sign_update(&st, reinterpret_cast<const unsigned char*>(body.data()), body.size());
  unsigned char ph[crypto_sign_BYTES];
  crypto_sign_final_create(&st, ph, nullptr, keys.sk);
  EXPECT_FALSE(verify_package_signature(file, "0.2.0", std::span<const unsigned char>(ph), keys.pk).ok());
  // One byte more in the file.
  { std::ofstream(file, std::ios::binary | std::ios::app) << "x"; }
  EXPECT_FALSE(verify_package_signature(file, "0.2.0", bytes(sig), keys.pk).ok());
  auto missing = verify_package_signature(dir.path() / "none", "0.2.0", bytes(sig), keys.pk);
  ASSERT_FALSE(missing.ok());
  // A file that cannot be read is reported differently from a bad signature, so the two can be
  // told apart.
  EXPECT_EQ(missing.error().context(), "A telepítő nem olvasható az aláírás ellenőrzéséhez");

  std::string hex;
  for (unsigned char b : keys.pk) {
    char h[3];
    // Upper-case digits on purpose: to_hex and sign write lower case, and the key parser has to
    // accept this form too.
    std::snprintf(h, sizeof h, "%02X", b);
    hex += h;
  }
  EXPECT_EQ(parse_public_key_hex(hex), keys.pk);
  // One byte too few, one byte too many and a character that is not a hex digit; each has to give
  // no key instead of a partial one.
  EXPECT_EQ(parse_public_key_hex(hex.substr(2)), std::nullopt);
  EXPECT_EQ(parse_public_key_hex(hex + "00"), std::nullopt);
  EXPECT_EQ(parse_public_key_hex("g" + hex.substr(1)), std::nullopt);
}

// What the signing tool makes is what the verifier accepts, and the message is the documented
// one (the test's own KeyPair::sign writes it out by hand).
TEST(Signature, TheSigningSideMakesTheDocumentedMessage) {
  TempDir dir;
  const std::filesystem::path file = dir.path() / "pkg";
  const std::string body = pattern(70000, 4);
  { std::ofstream(file, std::ios::binary) << body; }
  SecretSeed seed{};
  // Fixed values make the key, and with it the signature, the same on every run. They go 1, 8, 15
  // and so on.
  for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<unsigned char>(i * 7 + 1);
  const PublicKey pk = public_key_of(seed);

  auto digest = sha512_of_file(file);
  ASSERT_TRUE(digest.ok());
  unsigned char expected[crypto_hash_sha512_BYTES];
  crypto_hash_sha512(expected, reinterpret_cast<const unsigned char*>(body.data()), body.size());
  // The digest read from the file is compared with libsodium's one-call hash of the same bytes in
  // memory.
  EXPECT_EQ(to_hex(*digest), to_hex(std::span<const unsigned char>(expected)));
  EXPECT_EQ(package_signature_message("1.2.3-rc.1", *digest), "velko-package\n1.2.3-rc.1\n" + to_hex(*digest) + "\n");

  // The version is signed in canonical form; a text that is not SemVer is refused.
  auto sig = sign_package(file, "1.2.3-rc.1", seed);
  ASSERT_TRUE(sig.ok()) << sig.error().display();
  const std::string message = package_signature_message("1.2.3-rc.1", *digest);
  // libsodium checks the signature directly here, so an error shared by the project's signer and
  // verifier would still show.
  EXPECT_EQ(crypto_sign_verify_detached(sig->data(), reinterpret_cast<const unsigned char*>(message.data()),
                                        message.size(), pk.data()),
            0);
  EXPECT_TRUE(verify_package_signature(file, "1.2.3-rc.1", *sig, pk).ok());
  // The pre-release suffix is part of the signed version, so a signature for the release candidate
  // does not cover the final release.
  EXPECT_FALSE(verify_package_signature(file, "1.2.3", *sig, pk).ok());
  // A leading v, a missing third number, an empty text and a trailing space: nothing is trimmed or
  // completed before signing.
  for (const char* not_semver : {"v1.2.3", "1.2", "", "1.2.3 "}) {
    EXPECT_FALSE(sign_package(file, not_semver, seed).ok()) << not_semver;
  }
  EXPECT_FALSE(sign_package(dir.path() / "none", "1.2.3", seed).ok());

  EXPECT_EQ(parse_secret_seed_hex(to_hex(seed)), seed);
  EXPECT_EQ(parse_secret_seed_hex(to_hex(seed).substr(1)), std::nullopt);
}

TEST(Signature, TheSignatureLiesNextToThePackagesPath) {
  // The suffix goes at the end of the path, which is before the first question mark. The query is
  // carried over whole, further question marks included, and a fragment is dropped because it is
  // never sent to a server.
  struct Case {
    const char* package;
    const char* signature;
  } cases[] = {
      {"https://dl.example/v/pkg.AppImage", "https://dl.example/v/pkg.AppImage.sig"},
      {"https://dl.example/pkg.AppImage?token=abc", "https://dl.example/pkg.AppImage.sig?token=abc"},
      {"https://dl.example/pkg.AppImage?a=1&b=?c", "https://dl.example/pkg.AppImage.sig?a=1&b=?c"},
      {"https://dl.example/pkg.AppImage#part", "https://dl.example/pkg.AppImage.sig"},
      {"https://dl.example/pkg.AppImage?t=1#part", "https://dl.example/pkg.AppImage.sig?t=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(signature_url(c.package), c.signature) << c.package;
}

TEST_F(Download, TheOfferedVersionMustBeNewerAndIsTheOneSigned) {
  const std::string body = pattern(120000, 8);
  server.put("p", body);
  server.put("p.sig", keys.sign(body, "0.2.0"));
  // The package and its signature behind a query string, as a file host hands them out.
  server.put("q", body);
  // The signature's name starts with "q" as well, so the server wants the token for it too. The
  // query-string row passes only because the token is carried over to the signature's address.
  server.put("q.sig", keys.sign(body, "0.2.0"));

  // The third row offers 0.3.0 with a package signed as 0.2.0: it is new enough to be fetched and
  // then fails the signature check. The last three rows fail on the version itself.
  struct Case {
    const char* name;
    std::string path;
    std::string version;
    std::string error;  // empty: ready
  } cases[] = {
      {"as signed", "/pkg/p", "0.2.0", ""},
      {"with a query string", "/pkg/q?token=t0k", "0.2.0", ""},
      {"offered as another newer version", "/pkg/p", "0.3.0", "Letöltés sikertelen: A telepítő aláírása érvénytelen"},
      {"the running version", "/pkg/p", "0.1.3",
       "Letöltés sikertelen: A felkínált verzió (0.1.3) nem újabb a futónál (0.1.3)"},
      {"an older version", "/pkg/p", "0.1.0",
       "Letöltés sikertelen: A felkínált verzió (0.1.0) nem újabb a futónál (0.1.3)"},
      {"not a version", "/pkg/p", "v0.2.0", "Letöltés sikertelen: A felkínált verzió érvénytelen: v0.2.0"},
  };
  for (const auto& c : cases) {
    Events events;
    download_installer(config(), offer(c.path, c.version), target(), events.poster());
    if (c.error.empty()) {
      ASSERT_TRUE(std::holds_alternative<UpdateReady>(events.outcome())) << c.name << ": " << events.error();
      EXPECT_EQ(read_file(target()), body);
    } else {
      EXPECT_EQ(events.error(), c.error) << c.name;
      // The two successful rows leave a package at the target, so the order matters: the first
      // failing row has to clear it away, and the rows refused for their version then find nothing
      // there.
      EXPECT_FALSE(std::filesystem::exists(target())) << c.name;
    }
  }

  // An old package the publisher once signed, offered as what it is, is refused before
  // anything is fetched.
  server.put("old", body);
  server.put("old.sig", keys.sign(body, "0.1.0"));
  const auto fetched_before = server.requests();
  Events events;
  download_installer(config(), offer("/pkg/old", "0.1.0"), target(), events.poster());
  EXPECT_EQ(events.error(), "Letöltés sikertelen: A felkínált verzió (0.1.0) nem újabb a futónál (0.1.3)");
  // The counter includes signature requests, so an equal value means that neither the package nor
  // its signature was asked for.
  EXPECT_EQ(server.requests(), fetched_before);
}

// The download has no limit for the whole body, only for a transfer in which nothing arrives.
TEST_F(Download, OnlyAStalledTransferTimesOut) {
  HttpSettings settings{.timeout = 0ms, .stall_timeout = 1s, .ca_file = std::nullopt, .allow_plain_http = true};
  // A body that trickles in for about 2.4 seconds, never pausing for a whole second.
  auto slow = HttpResponse::get(server.url("/trickle"), {}, settings);
  ASSERT_TRUE(slow.ok()) << slow.error().display();
  // The argument caps the body at 1 MiB, far above the 8000 bytes expected.
  auto all = (*slow)->read_all(1 << 20);
  ASSERT_TRUE(all.ok()) << all.error().display();
  EXPECT_EQ(all->size(), 8u * 1000u);

  // A body that stops arriving fails by the stall limit, long before the server gives up.
  auto stalled = HttpResponse::get(server.url("/silent"), {}, settings);
  // The head does arrive, so the request itself succeeds and the stall shows only while the body
  // is read.
  ASSERT_TRUE(stalled.ok()) << stalled.error().display();
  auto rest = (*stalled)->read_all(1 << 20);
  ASSERT_FALSE(rest.ok());
  // The wording tells the stall limit apart from a connection that the server closed.
  EXPECT_NE(rest.error().display().find("too slow"), std::string::npos) << rest.error().display();
}

}  // namespace
}  // namespace velko::update
