/*
 * Helpers shared by the file tests: a temporary folder, whole-file reads and writes in binary,
 * and, under VESPRA_TEST_HOOKS, an application whose file dialogs are scripted. A SeamApp installs
 * its FakeWindow as the main window; answer queues replies on the dialog seam, and a later call to
 * a command uses them up.
 */
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#ifdef VESPRA_TEST_HOOKS
#include "files/dialog_seam.h"
#include "files/file_dialog.h"
#include "support/test_app.h"
#endif

namespace vespra::files::test {

// A fresh folder for one test, removed afterwards.
class TempDir {
 public:
  // mkdtemp writes the final name over the X's, so it needs a writable string. It makes the folder
  // with mode 0700.
  TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "vespra-files-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
  }
  // The error_code form doesn't throw for a file system error, which would end the process in a
  // destructor.
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }
  // Sorted, as directory_iterator gives no fixed order; entries of subfolders are not included.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::filesystem::path path_;
};

inline void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A file that can't be opened reads as empty.
inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

#ifdef VESPRA_TEST_HOOKS
// Window "main" as far as the dialogs see it: there, or gone.
class FakeWindow final : public shell::WindowHost {
 public:
  bool exists() const override { return alive; }
  void unminimize() override {}
  void show() override {}
  void set_focus() override {}
  void destroy() override { alive = false; }
  bool alive = true;
};

// The whole application with a stand-in for window "main", its file dialog replaced by the seam.
class SeamApp {
 public:
  SeamApp() { app.app().set_main_window(&window); }
  // The application holds a plain pointer to window, and window is destroyed before app, being
  // declared after it. The pointer is therefore cleared first.
  ~SeamApp() { app.app().set_main_window(nullptr); }
  DialogSeam& seam() { return app.app().state<FileDialogs>().seam(); }
  void answer(std::vector<SeamAnswer> answers) { seam().turn_on(std::move(answers)); }
  static SeamAnswer paths(std::vector<std::string> chosen) {
    SeamAnswer a{SeamAnswer::Kind::choose, {}};
    for (auto& p : chosen) a.files.push_back({p, "file://" + p});
    return a;
  }
  testing::Answer call(const std::string& command, Json args = Json::object()) { return app.call(command, std::move(args)); }

  testing::TestApp app;
  FakeWindow window;
};
#endif

}  // namespace vespra::files::test
