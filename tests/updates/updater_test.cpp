// The updater against a release server of ours on 127.0.0.1: check, redirects, download with its
// events, verification and the install, with artefacts signed by the minisign program.
#include "updates/updater.h"

#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "fakes/fake_http_server.h"
#include "platform/async_test_support.h"
#include "platform/json.h"
#include "support/release_files.h"
#include "support/temp_dir.h"

namespace vespra::updates {
namespace {

namespace fs = std::filesystem;
using fakes::FakeHttpServer;
using fakes::FakeResponse;
using fakes::RecordedRequest;

// The location goes out exactly as given, so callers can test relative and absolute targets alike.
FakeResponse redirect(int status, std::string location) {
  FakeResponse r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

// What the download callbacks saw during one install. They may run on another thread than the
// test, so they change events and received under mu; first_piece lets a test wait until data is
// flowing.
struct Recorded {
  std::mutex mu;
  std::vector<std::string> events;  // "started 123", "started none" or "progress"
  std::size_t received = 0;
  std::promise<void> first_piece;
};

// Each test gets its own release server, runtime and small installation. The installed program is
// a copy of /bin/true and the offered one is /bin/false compressed, so both are real programs and
// an install shows as changed bytes.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // copy_file doesn't create missing directories, so this comes first. The program stays alone
    // in app, which expect_untouched() relies on.
    fs::create_directory(dir_ / "app");
    fs::copy_file("/bin/true", executable_);
    old_ = testing::read_file(executable_);
    key_ = testing::make_minisign_key(dir_.path(), "release");
    other_key_ = testing::make_minisign_key(dir_.path(), "other");
    artefact_ = testing::gzip(testing::read_file("/bin/false"));
    signature_ = sign(artefact_, key_);
  }

  // The signing program works on files, so the bytes go through a scratch file that each call
  // overwrites. It lies outside app and is not what the server sends; that is artefact_.
  std::string sign(const std::string& artefact, const testing::MinisignKey& key) {
    testing::write_file(dir_ / "artefact.gz", artefact);
    return testing::minisign_sign(key, dir_ / "artefact.gz");
  }

  // The release server: the manifest offers `version_`, the artefact comes in pieces.
  FakeResponse serve(const RecordedRequest& r) {
    // The server calls this while a test may be changing the answers, so the lock covers
    // everything read here. Scripted answers come first and can therefore replace the manifest and
    // the artefact as well as add new paths.
    std::lock_guard lock(mu_);
    if (auto it = scripted_.find(r.target); it != scripted_.end()) return it->second;
    if (r.target == "/latest.json") {
      // Built anew for each request, so a changed version_ or signature_ shows at the next check.
      Json manifest{{"version", version_},
                    {"notes", "Faster runs"},
                    {"pub_date", "2026-03-01T10:00:00Z"},
                    {"platforms",
                     {{std::string(kPlatform),
                       {{"url", server_.base_url() + "/vespra.gz"}, {"signature", signature_}}}}}};
      return FakeResponse::text(200, manifest.dump(), "application/json");
    }
    if (r.target == "/vespra.gz") {
      FakeResponse response;
      response.headers.emplace_back("Content-Type", "application/gzip");
      // substr shortens the last piece by itself: 10000 bytes would go out as 4096, 4096 and 1808.
      for (std::size_t at = 0; at < artefact_.size(); at += 4096) response.piece(artefact_.substr(at, 4096));
      return response;
    }
    return FakeResponse::text(404, "not found");
  }

  // The answer is given to every later request for the target, until it is replaced or scripted_
  // is cleared.
  void script(const std::string& target, FakeResponse response) {
    std::lock_guard lock(mu_);
    scripted_[target] = std::move(response);
  }
  void offer(std::string version) {
    std::lock_guard lock(mu_);
    version_ = std::move(version);
  }

  // Arguments left out fall back to the fixture's server and key, so an updater without an
  // endpoint can't be made here.
  Updater make_updater(std::string endpoint = {}, std::string pubkey = {}) {
    auto config = make_config(endpoint.empty() ? server_.base_url() + "/latest.json" : endpoint,
                              pubkey.empty() ? key_.pubkey : pubkey, "0.7.0", executable_);
    config.addresses.loopback_http = true;
    return Updater(std::move(config));
  }

  // The offer found, "none", or the failure's sentence.
  std::string check(Updater& updater, std::uint64_t* id = nullptr) {
    // run_on hands back the finished result, so tests can treat the asynchronous check as an
    // ordinary call.
    auto r =
        test::run_on<std::expected<std::optional<Offer>, UpdateError>>(rt_, [&] { return updater.check(); });
    if (!r) return sentence(r.error());
    if (!*r) return "none";
    // Written only when an offer was found; after "none" or a failure the caller's value stays as
    // it was.
    if (id) *id = (*r)->id;
    return "offer " + (*r)->release.version;
  }

  // "installed" or the failure's sentence.
  std::string install(Updater& updater, std::uint64_t id, Recorded* recorded = nullptr) {
    // Without a recorder both callbacks stay unset, so those installs also show that the updater
    // works with nobody listening.
    DownloadEvents events;
    if (recorded) {
      events.started = [recorded](std::optional<std::uint64_t> length) {
        std::lock_guard lock(recorded->mu);
        recorded->events.push_back("started " + (length ? std::to_string(*length) : "none"));
      };
      events.progress = [recorded](std::size_t chunk) {
        std::lock_guard lock(recorded->mu);
        recorded->events.push_back("progress");
        // received is 0 only until the first chunk is added, which keeps the promise from being
        // set twice; a second set_value would throw. This relies on the first chunk not being
        // empty, and on the test ending before the addition.
        if (recorded->received == 0) recorded->first_piece.set_value();
        recorded->received += chunk;
      };
    }
    auto r = test::run_on<std::expected<void, UpdateError>>(
        rt_, [&] { return updater.download_and_install(id, std::move(events)); });
    return r ? "installed" : sentence(r.error());
  }

  // Compares the program's bytes and also counts the entries in app, so a temporary file left
  // beside the program fails the test too.
  void expect_untouched() {
    EXPECT_EQ(testing::read_file(executable_), old_);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "app"), fs::directory_iterator()), 1);
  }

  testing::TempDir dir_{"vespra-updater-"};
  // Built from dir_, so it has to be declared after it.
  fs::path executable_ = dir_ / "app" / "vespra";
  std::string old_, artefact_, signature_;
  testing::MinisignKey key_, other_key_;
  std::mutex mu_;
  std::string version_ = "0.8.0";
  std::map<std::string, FakeResponse> scripted_;
  // The handler uses the members above, so the server is declared after them: it starts when they
  // exist and is destroyed before they are.
  FakeHttpServer server_{[this](const RecordedRequest& r) { return serve(r); }};
  Runtime rt_{2};
};

TEST_F(UpdaterTest, FindsTheNewerReleaseAndInstallsIt) {
  auto updater = make_updater();
  std::uint64_t id = 0;
  ASSERT_EQ(check(updater, &id), "offer 0.8.0");
  Recorded recorded;
  ASSERT_EQ(install(updater, id, &recorded), "installed");
  // The installed file must equal the unpacked program, not the compressed bytes that were sent.
  EXPECT_EQ(testing::read_file(executable_), testing::read_file("/bin/false"));
  ASSERT_GE(recorded.events.size(), 2u);
  // Length and progress both count compressed bytes as they travel, so they agree with artefact_
  // and not with the larger or smaller unpacked program.
  EXPECT_EQ(recorded.events.front(), "started " + std::to_string(artefact_.size()));
  EXPECT_EQ(recorded.received, artefact_.size());
  for (std::size_t i = 1; i < recorded.events.size(); ++i) EXPECT_EQ(recorded.events[i], "progress");
  // No cookies and nothing that tells who asks.
  for (const auto& request : server_.requests()) {
    EXPECT_FALSE(request.header("user-agent")) << request.raw;
    EXPECT_FALSE(request.header("cookie")) << request.raw;
  }
}

TEST_F(UpdaterTest, CheckOutcomes) {
  // A valid manifest padded with spaces, which JSON allows at the end, to exactly kManifestLimit
  // bytes. The limit itself is still accepted; /big.json adds one more space and is refused.
  const std::string big_but_fits = [&] {
    Json m{
        {"version", "0.8.0"},
        {"platforms", {{std::string(kPlatform), {{"url", "https://r.example/v.gz"}, {"signature", "s"}}}}}};
    std::string text = m.dump();
    return text + std::string(kManifestLimit - text.size(), ' ');
  }();
  script("/fits.json", FakeResponse::text(200, big_but_fits));
  script("/big.json", FakeResponse::text(200, big_but_fits + " "));
  script("/down.json", FakeResponse::text(503, "maintenance"));
  // A relative location is resolved against the address that was asked, so this leads to
  // /latest.json. The next script adds an absolute hop in front of it, making a chain of two.
  script("/moved.json", redirect(302, "latest.json"));
  script("/moved-twice.json", redirect(308, server_.base_url() + "/moved.json"));
  // The address policy holds for redirect targets too: loopback http is allowed in these tests,
  // but this host isn't loopback.
  script("/to-http.json", redirect(301, "http://releases.example/latest.json"));
  // Redirects to itself, so only a limit on the number of hops can end the check.
  script("/loop.json", redirect(307, "/loop.json"));
  // Without a Location there is nowhere to go, and the 302 is reported like any other unexpected
  // status.
  FakeResponse no_location;
  no_location.status = 302;
  script("/no-location.json", no_location);

  const std::string base = server_.base_url();
  struct Case {
    std::string endpoint;
    std::string expected;
    std::string pubkey = {};
  };
  const Case cases[] = {
      {base + "/latest.json", "offer 0.8.0"},
      {base + "/fits.json", "offer 0.8.0"},
      {base + "/big.json", "The update manifest can't be read: it is larger than 1 MiB"},
      {base + "/down.json", "The update server answered 503."},
      {base + "/no-location.json", "The update server answered 302."},
      {base + "/moved.json", "offer 0.8.0"},
      {base + "/moved-twice.json", "offer 0.8.0"},
      {base + "/to-http.json", "Update addresses must use https: http://releases.example/latest.json"},
      {base + "/loop.json", "Could not reach the update server: too many redirects"},
      {"http://releases.example/latest.json",
       "Update addresses must use https: http://releases.example/latest.json"},
      {base + "/latest.json", "Updates are not set up in this build.", "bm90IGEga2V5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint);
    auto updater = make_updater(c.endpoint, c.pubkey);
    EXPECT_EQ(check(updater), c.expected);
  }
  // Built directly because make_updater() would put the server's address in place of the empty
  // endpoint.
  auto no_endpoint = Updater(make_config("", key_.pubkey, "0.7.0", executable_));
  EXPECT_EQ(check(no_endpoint), "Updates are not set up in this build.");
}

TEST_F(UpdaterTest, AnUnreachableServerNamesTheCause) {
  std::string closed;
  {
    // Starting a server and letting it go yields a well-formed address whose listener has gone, so
    // the connection fails rather than the address check.
    FakeHttpServer gone;
    closed = gone.base_url();
  }
  auto updater = make_updater(closed + "/latest.json");
  // Only the start is compared, as the cause after it comes from the network layer and can differ
  // between systems.
  EXPECT_TRUE(check(updater).starts_with("Could not reach the update server: ")) << check(updater);
}

TEST_F(UpdaterTest, OnlyTheKeptOfferInstalls) {
  auto updater = make_updater();
  std::uint64_t first = 0, second = 0;
  ASSERT_EQ(check(updater, &first), "offer 0.8.0");
  ASSERT_EQ(check(updater, &second), "offer 0.8.0");
  // Each successful check hands out a fresh id, even for the same version, and the earlier one
  // stops working.
  EXPECT_EQ(install(updater, first), "This update is no longer available. Check again.");

  // A failed check keeps the offer; one that finds nothing drops it.
  script("/latest.json", FakeResponse::text(500, "oops"));
  EXPECT_EQ(check(updater), "The update server answered 500.");
  {
    std::lock_guard lock(mu_);
    // Removes the scripted 500, so /latest.json is answered by serve() again and the version
    // offered next takes effect.
    scripted_.clear();
  }
  offer("0.7.0");
  EXPECT_EQ(check(updater), "none");
  EXPECT_EQ(install(updater, second), "This update is no longer available. Check again.");
  expect_untouched();
  // The four requests are the four checks: two offers, the 500 and the one that found nothing.
  // Refused installs must not reach the server.
  EXPECT_EQ(server_.requests().size(), 4u) << "no download was made";
}

TEST_F(UpdaterTest, RefusedArtefactsLeaveTheProgramAsItWas) {
  std::string changed = artefact_;
  // Flips one bit in the middle and keeps the size, so the length can't give the change away.
  changed[changed.size() / 2] ^= 0x20;
  const std::string signed_changed = sign(changed, key_);
  struct Case {
    const char* what;
    std::string artefact, signature, expected;
  };
  // Two rows send the same changed bytes and differ only in the signature. With the old one the
  // signature check refuses them; signed again they pass it and are refused later, as not being a
  // program. That pins down both steps and their order.
  const Case cases[] = {
      {"another key", artefact_, sign(artefact_, other_key_),
       "The update is signed with another key; nothing was installed."},
      {"a changed byte", changed, signature_,
       "The update's signature doesn't verify; nothing was installed."},
      {"an unreadable signature", artefact_,
       "bm9wZQ==", "The update's signature doesn't verify; nothing was installed."},
      {"signed but not a program", testing::gzip("just text"), sign(testing::gzip("just text"), key_),
       "The update isn't a Vespra program for this computer; nothing was installed."},
      {"signed changed bytes", changed, signed_changed,
       "The update isn't a Vespra program for this computer; nothing was installed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The server's handler reads both members under this lock, so artefact and signature change
      // together and a request can't see one without the other.
      std::lock_guard lock(mu_);
      artefact_ = c.artefact;
      signature_ = c.signature;
    }
    auto updater = make_updater();
    std::uint64_t id = 0;
    ASSERT_EQ(check(updater, &id), "offer 0.8.0");
    EXPECT_EQ(install(updater, id), c.expected);
    expect_untouched();
  }
}

TEST_F(UpdaterTest, DownloadFailures) {
  // Announces one byte more than the limit but sends a single byte, so the refusal has to come
  // from the announced length, without downloading anything of that size.
  FakeResponse huge;
  huge.headers.emplace_back("Content-Length", std::to_string(kDownloadLimit + 1));
  huge.piece("x");
  huge.cut = true;
  FakeResponse cut;
  // Promises the full length, then ends after 100 bytes, as a dropped connection would.
  cut.headers.emplace_back("Content-Length", std::to_string(artefact_.size()));
  cut.piece(artefact_.substr(0, 100));
  cut.cut = true;
  const FakeResponse to_http = redirect(302, "http://releases.example/vespra.gz");
  struct Case {
    const char* what;
    FakeResponse response;
    std::string expected;
  };
  const Case cases[] = {
      {"not found", FakeResponse::text(404, "gone"),
       "Could not download the update: the server answered 404"},
      {"too large", huge, "Could not download the update: it is larger than 512 MiB"},
      {"to http", to_http, "Update addresses must use https: http://releases.example/vespra.gz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Replaces the previous row's answer while the manifest stays valid, so the check succeeds and
    // the failure belongs to the download.
    script("/vespra.gz", c.response);
    auto updater = make_updater();
    std::uint64_t id = 0;
    ASSERT_EQ(check(updater, &id), "offer 0.8.0");
    EXPECT_EQ(install(updater, id), c.expected);
    expect_untouched();
  }
  // Kept out of the table because the wording after the prefix depends on how the broken transfer
  // is reported.
  script("/vespra.gz", cut);
  auto updater = make_updater();
  std::uint64_t id = 0;
  ASSERT_EQ(check(updater, &id), "offer 0.8.0");
  EXPECT_TRUE(install(updater, id).starts_with("Could not download the update: "));
  expect_untouched();
}

TEST_F(UpdaterTest, ADownloadWithoutLengthStartsWithNone) {
  FakeResponse unsized;
  // Chunked responses carry no Content-Length, so the size isn't known at the start and the
  // started callback gets nullopt. The pieces must still add up to the whole artefact.
  unsized.framing = FakeResponse::Framing::chunked;
  for (std::size_t at = 0; at < artefact_.size(); at += 8192) unsized.piece(artefact_.substr(at, 8192));
  script("/vespra.gz", unsized);
  auto updater = make_updater();
  std::uint64_t id = 0;
  ASSERT_EQ(check(updater, &id), "offer 0.8.0");
  Recorded recorded;
  EXPECT_EQ(install(updater, id, &recorded), "installed");
  ASSERT_FALSE(recorded.events.empty());
  EXPECT_EQ(recorded.events.front(), "started none");
  EXPECT_EQ(recorded.received, artefact_.size());
}

TEST_F(UpdaterTest, OneInstallAtATime) {
  auto gate = std::make_shared<fakes::Gate>();
  FakeResponse held;
  // Ten bytes go out at once and the rest waits for the gate, which holds the first install in the
  // middle of its download for as long as the test needs.
  held.piece(artefact_.substr(0, 10)).piece(artefact_.substr(10), {}, gate);
  script("/vespra.gz", held);
  auto updater = make_updater();
  std::uint64_t id = 0;
  ASSERT_EQ(check(updater, &id), "offer 0.8.0");

  // Declared before the future, so it is destroyed after it. The callbacks keep a pointer to it
  // while the install runs on the other thread.
  Recorded recorded;
  auto first = std::async(std::launch::async, [&] { return install(updater, id, &recorded); });
  // Once the first piece arrived the first install is running.
  ASSERT_EQ(recorded.first_piece.get_future().wait_for(test::kFailSafe), std::future_status::ready);
  // Uses the same valid id, so the running install is the only reason to refuse. The answer has to
  // come while the gate is still closed.
  EXPECT_EQ(install(updater, id), "An update is already being installed.");
  // Opened only after the second call has returned; any earlier and the first install could
  // finish, leaving nothing to collide with. The result below shows that the refusal didn't
  // disturb it.
  gate->open();
  EXPECT_EQ(first.get(), "installed");
}

}  // namespace
}  // namespace vespra::updates
