#pragma once
#ifdef VESPRA_TEST_HOOKS
// Test builds only: a stand-in for the system's file dialog that a test switches on. It answers
// from a list the test gives and remembers what it was asked; everything after the answer runs
// as with the real dialog.
#include <deque>
#include <expected>
#include <mutex>
#include <string>
#include <vector>

#include "files/file_dialog.h"
#include "platform/json.h"

namespace vespra::files {

struct SeamAnswer {
  enum class Kind { choose, cancel, vanish } kind = Kind::vanish;
  DialogAnswer files;  // for choose
};

// What one shown dialog was asked.
struct SeamQuestion {
  DialogMode mode = DialogMode::open;
  bool multiple = false;
  FileFilter filter;
  std::optional<std::string> suggested_name;
  bool owned_by_main = false;
};

class DialogSeam final : public FileDialog {
 public:
  // Switches the seam on with the answers for the next dialogs, in order (a dialog with no answer
  // left goes away unanswered); forgets earlier questions.
  void turn_on(std::vector<SeamAnswer> answers);
  void turn_off();
  bool on() const;
  std::vector<SeamQuestion> questions() const;

  void show(const DialogRequest& request, shell::WindowHost* owner, async::Completer<DialogAnswer> done) override;

 private:
  mutable std::mutex mu_;
  bool on_ = false;
  std::deque<SeamAnswer> answers_;
  std::vector<SeamQuestion> questions_;
};

// The test command's JSON: answers as {"paths": [...]}, {"uris": [...]} (files with no local
// path), {"cancel": true} or {"vanish": true}; questions as
// {"mode", "multiple", "filter": {"name", "extensions", "patterns"}, "suggestedName", "owner"}.
std::expected<std::vector<SeamAnswer>, std::string> read_seam_answers(const Json& answers);
Json to_json(const SeamQuestion& question);

}  // namespace vespra::files
#endif
