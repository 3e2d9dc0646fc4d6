// The updater's HTTPS: the peer certificate and the host name are always verified, against the
// system's store unless the caller names its own trust anchors.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>
#include <stdlib.h>

#include <thread>

#include "base/fs.h"
#include "test_certificate.h"
#include "update/download.h"
#include "update/release_check.h"
#include "update/signature.h"

namespace velko::update {
namespace {

using namespace std::chrono_literals;

// Runs one HTTPS server on a background thread, serving a release feed, a package, its signature
// and several redirects. The signing key pair and the certificate are new for each test. The
// handlers build their addresses through port when a request arrives, which is why they can be
// registered before the port is known.
class Tls : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk.data(), sk);
    // The publisher's signature of the package as version 0.2.0.
    unsigned char digest[crypto_hash_sha512_BYTES];
    crypto_hash_sha512(digest, reinterpret_cast<const unsigned char*>(package.data()), package.size());
    // The signature covers this short text and not the package bytes themselves: a fixed first
    // line, the version, then the SHA-512 digest in hex. Changing either the version or one byte
    // of the package gives another message, so the same signature no longer fits.
    const std::string message = "velko-package\n0.2.0\n" + to_hex(std::span<const unsigned char>(digest)) + "\n";
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk);
    signature.assign(reinterpret_cast<char*>(sig), sizeof sig);

    server = std::make_unique<httplib::SSLServer>(cert.cert.c_str(), cert.key.c_str());
    ASSERT_TRUE(server->is_valid());
    server->Get("/latest", [this](const httplib::Request&, httplib::Response& res) {
      // Counts only /latest requests that got through the TLS handshake, so a count of zero shows
      // that no feed was handed out. It is atomic because the server's threads raise it while the
      // test's thread reads it.
      ++requests;
      res.set_content(
          "{\"tag_name\":\"v0.2.0\",\"assets\":[{\"name\":\"VELKO-Browser-x86_64.AppImage\","
          "\"browser_download_url\":\"" +
              url("/pkg") + "\"}]}",
          "application/json");
    });
    server->Get("/pkg", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(package, "application/octet-stream");
    });
    server->Get("/pkg.sig", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(signature, "application/octet-stream");
    });
    // Redirects: to the package over https, and the same one downgraded to plain http.
    server->Get("/to-https",
                [this](const httplib::Request&, httplib::Response& res) { res.set_redirect(url("/pkg")); });
    server->Get("/to-https.sig",
                [this](const httplib::Request&, httplib::Response& res) { res.set_redirect(url("/pkg.sig")); });
    server->Get("/to-http", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://127.0.0.1:" + std::to_string(port) + "/pkg");
    });
    server->Get("/latest-to-http", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://127.0.0.1:" + std::to_string(port) + "/latest");
    });
    // Binding is separate from listening so that the port is known before the thread starts.
    // Listening blocks, hence the thread, and the loop below keeps a test from connecting, or
    // TearDown from stopping the server, before it runs.
    port = server->bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server->listen_after_bind(); });
    while (!server->is_running()) std::this_thread::sleep_for(1ms);
  }
  void TearDown() override {
    // The thread returns from listening only after the stop, so joining first would hang.
    server->stop();
    thread.join();
  }
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return "https://" + host + ":" + std::to_string(port) + path;
  }
  // Without the anchor ca_file stays unset and the system's store decides. The host changes just
  // the name in the address: the port, and so the server, stays the same.
  ReleaseCheckConfig config(bool trust_test_anchor, const std::string& host = "127.0.0.1") const {
    ReleaseCheckConfig c;
    c.endpoint = url("/latest", host);
    c.package = linux_package();
    if (trust_test_anchor) c.http.ca_file = cert.cert;
    return c;
  }

  // Declared before the server, so it is destroyed after it and the PEM files outlast their user.
  testing::Certificate cert;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  int port = 0;
  std::atomic<int> requests{0};
  PublicKey pk{};
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  std::string package = std::string(200000, 'p');
  std::string signature;
};

TEST_F(Tls, AFeedSignedByATrustedAnchorIsRead) {
  auto r = check_for_update(config(true));
  ASSERT_TRUE(r.ok()) << r.error().display();
  // Two layers are checked: the call can succeed and still hold no update.
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ((*r)->latest, "0.2.0");
  EXPECT_EQ(requests.load(), 1);
}

TEST_F(Tls, UntrustedCertificatesAndWrongHostNamesAreRefused) {
  // The system store does not know the test's certificate.
  auto r = check_for_update(config(false));
  ASSERT_FALSE(r.ok());
  // rfind with position 0 tries only the start of the text, so this is a prefix test that leaves
  // the TLS library's further wording open.
  EXPECT_EQ(r.error().display().rfind("GitHub API hívás sikertelen: SSL certificate problem", 0), 0u)
      << r.error().display();
  // The certificate is for 127.0.0.1, not for "localhost".
  r = check_for_update(config(true, "localhost"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().context().rfind("GitHub API hívás sikertelen: ", 0), 0u) << r.error().display();
  // Both refusals came before a request was answered: the /latest handler did not run.
  EXPECT_EQ(requests.load(), 0);
}

TEST_F(Tls, PackageAndSignatureComeOverTheSameVerifiedChannel) {
  char tmpl[] = "/tmp/velko-tls-dl-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(tmpl);
  const std::filesystem::path path = installer_path(dir, linux_package());
  // The trusted pass comes first and leaves its file at path, so the untrusted pass judges by the
  // last event and not by whether a file exists.
  for (bool trusted : {true, false}) {
    DownloadConfig c;
    c.package = linux_package();
    if (trusted) c.http.ca_file = cert.cert;
    // Built after ca_file is set, so that the verifier is given the same trust settings as the
    // download.
    c.verifier = std::make_shared<Ed25519PackageVerifier>(pk, c.http);
    std::vector<DownloadEvent> events;
    download_installer(c, {url("/pkg"), "0.2.0"}, path, [&](DownloadEvent e) { events.push_back(std::move(e)); });
    ASSERT_FALSE(events.empty());
    if (trusted) {
      ASSERT_TRUE(std::holds_alternative<UpdateReady>(events.back()));
      EXPECT_EQ(*fs::read_file(path), package);
    } else {
      ASSERT_TRUE(std::holds_alternative<UpdateError>(events.back()));
      EXPECT_EQ(std::get<UpdateError>(events.back())
                    .message.rfind("Letöltés sikertelen: Telepítő letöltés hívás "
                                   "sikertelen: SSL certificate problem",
                                   0),
                0u);
    }
  }
  std::filesystem::remove_all(dir);
}

// Nothing of an update travels over plain http: not the feed, not the package, not its
// signature, not a redirect on the way.
TEST_F(Tls, PlainHttpAndDowngradingRedirectsAreRefused) {
  char tmpl[] = "/tmp/velko-tls-dl-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(tmpl);
  const std::filesystem::path path = installer_path(dir, linux_package());
  DownloadConfig c;  // the production settings, trusting the test's certificate
  c.package = linux_package();
  c.http.ca_file = cert.cert;
  c.verifier = std::make_shared<Ed25519PackageVerifier>(pk, c.http);
  // This names the TLS server's own port, where plain http would fail anyway. The exact error text
  // below is what shows that the scheme was refused, and not a failed exchange.
  const std::string plain = "http://127.0.0.1:" + std::to_string(port) + "/pkg";
  struct Case {
    std::string url;
    std::string error;  // empty: ready
  } cases[] = {
      {url("/to-https"), ""},
      {url("/to-http"), "Letöltés sikertelen: Telepítő letöltés hívás sikertelen: Átirányítás nem https címre"},
      {plain, "Letöltés sikertelen: Telepítő letöltés hívás sikertelen: A cím nem https: " + plain},
  };
  for (const auto& k : cases) {
    std::vector<DownloadEvent> events;
    download_installer(c, {k.url, "0.2.0"}, path, [&](DownloadEvent e) { events.push_back(std::move(e)); });
    ASSERT_FALSE(events.empty()) << k.url;
    if (k.error.empty()) {
      ASSERT_TRUE(std::holds_alternative<UpdateReady>(events.back())) << k.url;
      // Removed so that the refused cases that follow can show that they wrote no file.
      std::filesystem::remove(path);
    } else {
      ASSERT_TRUE(std::holds_alternative<UpdateError>(events.back())) << k.url;
      EXPECT_EQ(std::get<UpdateError>(events.back()).message, k.error);
      EXPECT_FALSE(std::filesystem::exists(path)) << k.url;
    }
  }

  // The signature's own request is held to the same rule.
  auto sig = HttpResponse::get("http://127.0.0.1:" + std::to_string(port) + "/pkg.sig", {}, c.http);
  ASSERT_FALSE(sig.ok());
  // The request is made directly here, so the text lacks the download's prefix seen in the cases
  // above.
  EXPECT_EQ(sig.error().display().rfind("A cím nem https: ", 0), 0u);

  // The feed likewise.
  ReleaseCheckConfig feed = config(true);
  feed.endpoint = "http://127.0.0.1:" + std::to_string(port) + "/latest";
  auto r = check_for_update(feed);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "GitHub API hívás sikertelen: A cím nem https: " + feed.endpoint);
  // This first hop is proper https with a trusted certificate, so the refusal can only come from
  // the redirect's target.
  feed.endpoint = url("/latest-to-http");
  r = check_for_update(feed);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "GitHub API hívás sikertelen: Átirányítás nem https címre");
  // The /latest-to-http handler does not count, so zero means that neither feed attempt reached
  // /latest.
  EXPECT_EQ(requests.load(), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velko::update
