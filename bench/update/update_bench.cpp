// How fast a package streams from a loopback server to disk and through the signature check,
// and what one version parse costs. Run: build/bin/velko_update_bench
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sodium.h>
#include <sys/resource.h>

#include <array>
#include <fstream>
#include <thread>
#include <vector>

#include "update/download.h"
#include "update/semver.h"
#include "update/signature.h"

namespace velko::update {
namespace {

// Package byte i, made on demand so neither side holds the package in memory.
void fill(char* out, size_t offset, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // The value depends only on the absolute position, so sign() and the server can cut the
    // package at different points and still produce identical bytes, without which the signature
    // check would fail.
    uint64_t x = (offset + i) * 0x9E3779B97F4A7C15ull;
    // The top byte varies with the whole product, whereas the lowest would repeat every 256
    // positions. Byte 0 is 0x00, byte 1 is 0x9E and byte 2 is 0x3C.
    out[i] = static_cast<char>(x >> 56);
  }
}

// Each object makes a fresh key pair, so a signature verifies only against the pk of the object
// that signed it.
struct Keys {
  PublicKey pk{};
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  Keys() {
    // Must precede key generation. A second Keys in the same process gets 1 (already initialised),
    // so only a negative result is a failure.
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(pk.data(), sk);
  }
  // Signs the generated package of `size` bytes as version 0.2.0, also writing it to `file`
  // when given.
  std::string sign(size_t size, const std::filesystem::path* file = nullptr) const {
    crypto_hash_sha512_state st;
    crypto_hash_sha512_init(&st);
    std::ofstream out;
    if (file) out.open(*file, std::ios::binary);
    std::vector<char> buf(1 << 20);
    for (size_t off = 0; off < size; off += buf.size()) {
      // The last piece may be shorter: for 1.5 MiB the second pass takes 524288 bytes.
      size_t n = std::min(buf.size(), size - off);
      fill(buf.data(), off, n);
      crypto_hash_sha512_update(&st, reinterpret_cast<const unsigned char*>(buf.data()), n);
      if (file) out.write(buf.data(), static_cast<std::streamsize>(n));
    }
    std::array<unsigned char, 64> digest{};
    crypto_hash_sha512_final(&st, digest.data());
    // The signature covers a message built from the version and the digest, not the package bytes,
    // so checking needs the same version string as signing.
    const std::string message = package_signature_message(kVersion, digest);
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk);
    return std::string(reinterpret_cast<char*>(sig), sizeof sig);
  }
  static constexpr const char* kVersion = "0.2.0";
};

std::filesystem::path temp_dir() {
  char tmpl[] = "/tmp/velko-update-bench-XXXXXX";
  // mkdtemp creates the folder and fills in the X's inside tmpl; the returned path copies that
  // text before the local array goes away.
  return ::mkdtemp(tmpl);
}

void BM_VerifyFile(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  Keys keys;
  const auto dir = temp_dir();
  const auto file = dir / "pkg";
  // Key generation, signing and writing stay outside the timed loop. sign() closes its stream on
  // return, so the file is complete before the first check reads it.
  const std::string sig = keys.sign(size, &file);
  std::span<const unsigned char> s(reinterpret_cast<const unsigned char*>(sig.data()), sig.size());
  for (auto _ : state) {
    if (!verify_package_signature(file, Keys::kVersion, s, keys.pk).ok()) state.SkipWithError("verification failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_VerifyFile)->Arg(64)->Unit(benchmark::kMillisecond);

// The whole download: HTTP over loopback, 64 KiB pieces to disk, progress events, the signature
// fetched and checked. Reports the process's peak resident size, which must not grow with the
// package.
void BM_DownloadAndVerify(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  Keys keys;
  const std::string sig = keys.sign(size);
  httplib::Server server;
  server.Get("/pkg", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(size, "application/octet-stream", [](size_t off, size_t len, httplib::DataSink& sink) {
      // The server asks again from the new offset until `size` bytes are sent. Capping a piece at
      // 1 MiB keeps the server's share of the peak memory independent of the package size, since
      // both ends run in this process.
      std::vector<char> buf(std::min<size_t>(len, 1 << 20));
      fill(buf.data(), off, buf.size());
      sink.write(buf.data(), buf.size());
      return true;
    });
  });
  server.Get("/pkg.sig", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(sig, "application/octet-stream");
  });
  // Binding before the thread starts makes the chosen port known here for the URL.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread t([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  const auto dir = temp_dir();
  DownloadConfig config;
  config.package = linux_package();
  config.http.allow_plain_http = true;  // a plain loopback server
  // The verifier gets the same HTTP settings, because it fetches the signature from the same plain
  // HTTP server.
  config.verifier = std::make_shared<Ed25519PackageVerifier>(keys.pk, config.http);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/pkg";
  size_t events = 0;
  for (auto _ : state) {
    bool ready = false;
    download_installer(config, {url, Keys::kVersion}, installer_path(dir, config.package), [&](DownloadEvent e) {
      ++events;
      // Stays true once UpdateReady has been seen, whatever event follows. The flag is read right
      // after the call, so events must be delivered before download_installer returns.
      ready = ready || std::holds_alternative<UpdateReady>(e);
    });
    if (!ready) state.SkipWithError("download failed");
  }
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["events_per_download"] = static_cast<double>(events) / static_cast<double>(state.iterations());
  // Linux reports ru_maxrss in KiB, so 51200 becomes 50 MiB. It is a high-water mark for the whole
  // process: it includes the server thread and benchmarks that ran earlier, and never falls.
  state.counters["peak_rss_MiB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  // Stopping must come before the join, since the thread stays in listen_after_bind until then.
  // The handlers use `sig` and `size` by reference, so the thread must end before they go out of
  // scope.
  server.stop();
  t.join();
  std::filesystem::remove_all(dir);
}
// Wall-clock time, because the server's work and the waiting on sockets do not show in this
// thread's CPU time.
BENCHMARK(BM_DownloadAndVerify)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseVersion(benchmark::State& state) {
  for (auto _ : state) {
    // By the semver grammar the pre-release runs to the plus sign, hyphens included, and the rest
    // is build metadata.
    auto v = parse_version("1.0.0-alpha-a.b-c-somethinglong+build.1-aef.1-its-okay");
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_ParseVersion);

}  // namespace
}  // namespace velko::update

BENCHMARK_MAIN();
