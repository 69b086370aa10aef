// The sync commands through the router, with the SQL plugin holding (or not yet holding) the
// library under "sqlite:vespra.db".
#include <gtest/gtest.h>

#include "lib/library_migrations.h"
#include "plugins/sql/plugin.h"
#include "providers/keychain_support.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace vespra {
namespace {

using testing::TestApp;

const Json kLibrary = {{"db", "sqlite:vespra.db"}};
const std::string kNotOpen = "The library isn't open yet.";

// Registers the migrations under the very name that kLibrary loads, since the tests start from an
// empty folder and rely on them for the prompts table.
std::shared_ptr<sql::SqlPlugin> sql_plugin(const std::filesystem::path& folder) {
  auto plugin = std::make_shared<sql::SqlPlugin>(sql::SqlPluginOptions{folder, 2});
  plugin->add_migrations("sqlite:vespra.db", library_migrations());
  return plugin;
}

// The plugin is there with its migrations, but nothing has called plugin:sql|load, and that alone
// must make the commands refuse.
TEST(SyncCommands, BeforeTheLibraryIsOpenEveryOneSaysSo) {
  testing::TempDir dir;
  TestApp t({sql_plugin(dir.path())});
  for (const char* name : {"sync_run", "sync_pending", "sync_reset"}) {
    auto a = t.call(name);
    EXPECT_FALSE(a.ok) << name;
    EXPECT_EQ(a.value, kNotOpen) << name;
  }
}

TEST(SyncCommands, PendingAndResetOnTheOpenLibrary) {
  testing::TempDir dir;
  TestApp t({sql_plugin(dir.path())});
  ASSERT_TRUE(t.call("plugin:sql|load", kLibrary).ok);
  EXPECT_EQ(t.call("sync_pending").value, 0);
  // Written through the SQL plugin, not a sync command, so the count going from 0 to 1 shows that
  // ordinary writes to the library are noticed. The reset leaves the row pending: the count is
  // still 1 afterwards.
  const Json row = {{"db", "sqlite:vespra.db"},
                    {"query", "INSERT INTO prompts (id, created_at, updated_at) VALUES (?, 'x', 'x')"},
                    {"values", {"p1"}}};
  auto insert = t.call("plugin:sql|execute", row);
  ASSERT_TRUE(insert.ok) << insert.value;
  EXPECT_EQ(t.call("sync_pending").value, 1);
  auto reset = t.call("sync_reset");
  EXPECT_TRUE(reset.ok);
  EXPECT_EQ(reset.value, nullptr);
  EXPECT_EQ(t.call("sync_pending").value, 1);
}

TEST(SyncCommands, ASignedOutPassSaysSo) {
  VESPRA_REQUIRE_KEYRING();
  Keychain keychain;
  testing::clear_entries(keychain, {"holvik_refresh_token"});
  testing::TempDir dir;
  TestApp t({sql_plugin(dir.path())});
  // The library has to be open first, or sync_run would answer kNotOpen and the refresh token
  // cleared above would not be what decides the result.
  ASSERT_TRUE(t.call("plugin:sql|load", kLibrary).ok);
  auto a = t.call("sync_run");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "You're signed out. Sign in again in Settings \u2192 Account.");
}

}  // namespace
}  // namespace vespra
