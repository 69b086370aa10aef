// The updater plugin as the page calls it, through the framework's dispatch, against a release
// server of ours. Every download event reaches the page before the command's answer.
#include "plugins/updater/updater_plugin.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "fakes/fake_http_server.h"
#include "support/release_files.h"
#include "support/temp_dir.h"
#include "support/test_app.h"
#include "updates/install.h"

namespace vespra::plugins::updater {
namespace {

using fakes::FakeResponse;

// Calls the updater commands by name through a TestApp and checks both their answers and the
// events they deliver. SetUp starts a local HTTP server holding a release description and a
// gzipped artefact, then hands its address and a public key to the app through environment
// variables. Each test gets its own app and server. A check has to come before an install, because
// the install is given the rid from the check's answer. The install is built to be refused: the
// artefact's signature comes from a different key than the one the app is given.
class UpdaterPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto release = testing::make_minisign_key(dir_.path(), "release");
    const auto other = testing::make_minisign_key(dir_.path(), "other");
    // Signed with another key, and no program either: this test process must stay as it is.
    testing::write_file(dir_ / "vespra.gz", artefact_);
    const std::string signature = testing::minisign_sign(other, dir_ / "vespra.gz");
    // The signature is copied into the handler, which outlives SetUp. The handler reaches
    // artefact_ and server_ through this, and it runs only on a request, when server_ is already
    // set.
    server_ = std::make_unique<fakes::FakeHttpServer>([this, signature](const fakes::RecordedRequest& r) {
      if (r.target == "/vespra.gz") {
        FakeResponse response;
        for (std::size_t at = 0; at < artefact_.size(); at += 1000)
          response.piece(artefact_.substr(at, 1000));
        return response;
      }
      // Every target but the artefact gets the release description, /latest.json included.
      Json entry{{"url", server_->base_url() + "/vespra.gz"}, {"signature", signature}};
      return FakeResponse::text(200, Json{{"version", "0.8.0"},
                                          {"notes", "Notes"},
                                          {"platforms", {{std::string(updates::kPlatform), entry}}}}
                                         .dump());
    });
    ::setenv("VESPRA_TEST_UPDATER_ENDPOINT", (server_->base_url() + "/latest.json").c_str(), 1);
    ::setenv("VESPRA_TEST_UPDATER_PUBKEY", release.pubkey.c_str(), 1);
    // The two variables exist only around this construction, so they must be read before it
    // returns; apps built later in this process don't inherit them.
    app_ = std::make_unique<testing::TestApp>(
        std::vector<std::shared_ptr<shell::Module>>{make_updater_plugin()});
    ::unsetenv("VESPRA_TEST_UPDATER_ENDPOINT");
    ::unsetenv("VESPRA_TEST_UPDATER_PUBKEY");
  }

  testing::TempDir dir_{"vespra-updater-plugin-"};
  std::string artefact_ = testing::gzip(std::string(20'000, 'x'));
  // Members are destroyed from the last to the first: the app goes before the server it talks to,
  // and the server before the artefact its handler reads.
  std::unique_ptr<fakes::FakeHttpServer> server_;
  std::unique_ptr<testing::TestApp> app_;
};

TEST_F(UpdaterPluginTest, ChecksAndReportsTheDownloadBeforeItAnswers) {
  auto& app = *app_;
  for (const char* event : {"update-started", "update-progress"})
    ASSERT_TRUE(app.call("plugin:event|listen", Json{{"event", event}, {"handler", 1}}).ok);

  auto checked = app.call("plugin:updater|check");
  ASSERT_TRUE(checked.ok) << checked.value;
  // The rid is compared with itself, which leaves its value open. The release gives no date, so
  // date is null, and its notes come back as body.
  EXPECT_EQ(checked.value, (Json{{"rid", checked.value["rid"]},
                                 {"currentVersion", "0.7.0"},
                                 {"version", "0.8.0"},
                                 {"date", nullptr},
                                 {"body", "Notes"}}));

  auto installed = app.call("plugin:updater|download_and_install", Json{{"rid", checked.value["rid"]}});
  EXPECT_FALSE(installed.ok);
  EXPECT_EQ(installed.value, "The update is signed with another key; nothing was installed.");
  // This must stop the test, since front() on an empty list is undefined.
  ASSERT_FALSE(app.delivered.empty());
  EXPECT_EQ(app.delivered.front(),
            (Json{{"event", "update-started"}, {"payload", {{"contentLength", artefact_.size()}}}}));
  // Entry 0 is the start event, so counting begins at 1. Where the chunks are split is left open;
  // only their sum has to match the announced length.
  std::size_t received = 0;
  for (std::size_t i = 1; i < app.delivered.size(); ++i) {
    EXPECT_EQ(app.delivered[i]["event"], "update-progress");
    received += app.delivered[i]["payload"]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(received, artefact_.size()) << "every progress event came before the answer";
}

TEST_F(UpdaterPluginTest, ThePageNeverCallsDownloadOrInstall) {
  for (const char* command : {"download", "install"}) {
    auto answer = app_->call(std::string("plugin:updater|") + command);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, std::string("Command ") + command + " not found");
  }
}

}  // namespace
}  // namespace vespra::plugins::updater
