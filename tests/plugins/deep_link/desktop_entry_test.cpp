#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "build_config.h"
#include "platform/handles.h"

namespace vespra {
namespace {

// The source tree: this file sits in tests/plugins/deep_link/.
const std::filesystem::path kRoot =
    std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path();

std::string entry(GKeyFile* file, const char* key) {
  GCharPtr v(g_key_file_get_string(file, "Desktop Entry", key, nullptr));
  return v ? v.get() : "";
}

// Width and height from a PNG's header chunk.
std::pair<unsigned, unsigned> png_size(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char h[24] = {};
  in.read(reinterpret_cast<char*>(h), sizeof h);
  if (!in || std::string(reinterpret_cast<char*>(h + 1), 3) != "PNG" ||
      std::string(reinterpret_cast<char*>(h + 12), 4) != "IHDR")
    return {0, 0};
  auto be = [&](int i) {
    return unsigned(h[i]) << 24 | unsigned(h[i + 1]) << 16 | unsigned(h[i + 2]) << 8 | h[i + 3];
  };
  return {be(16), be(20)};
}

TEST(DesktopEntry, RegistersTheVespraSchemeForTheInstalledProgram) {
  GKeyFilePtr file(g_key_file_new());
  const auto path = kRoot / "packaging" / "com.holvik.vespra.desktop";
  ASSERT_TRUE(g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, nullptr)) << path;
  EXPECT_EQ(entry(file.get(), "Type"), "Application");
  // %u hands a clicked link over as the one argument after the program path.
  EXPECT_EQ(entry(file.get(), "Exec"), "vespra %u");
  EXPECT_EQ(entry(file.get(), "MimeType"), "x-scheme-handler/vespra;");
  // The file's name, the program name the window announces and the icon name agree.
  EXPECT_EQ(entry(file.get(), "StartupWMClass"), "com.holvik.vespra");
  EXPECT_EQ(entry(file.get(), "Icon"), "com.holvik.vespra");
  EXPECT_EQ(entry(file.get(), "X-Vespra-Version"), VESPRA_VERSION);
}

TEST(DesktopEntry, IconsComeInTheirNamedSizes) {
  for (unsigned size : {32u, 128u, 256u}) {
    const auto name = std::to_string(size) + "x" + std::to_string(size) + ".png";
    EXPECT_EQ(png_size(kRoot / "icons" / name), std::make_pair(size, size)) << name;
  }
  EXPECT_TRUE(std::filesystem::exists(kRoot / "icons" / "icon.svg"));
}

}  // namespace
}  // namespace vespra
