/*
 * Plays the user's part in a file dialog for tests. Answers read from a test's JSON are queued by
 * turn_on; each show() records the question, takes the front answer and passes its files to the
 * waiting command through the main loop. One mutex guards the switch, the queue and the record, so
 * a test can work them from another thread than the one showing dialogs.
 */
#ifdef VESPRA_TEST_HOOKS
#include "files/dialog_seam.h"

#include "shell/app.h"

namespace vespra::files {

void DialogSeam::turn_on(std::vector<SeamAnswer> answers) {
  std::lock_guard lock(mu_);
  on_ = true;
  answers_.assign(std::make_move_iterator(answers.begin()), std::make_move_iterator(answers.end()));
  questions_.clear();
}

// Drops unused answers but keeps the questions, so a test can still read them until the next
// turn_on.
void DialogSeam::turn_off() {
  std::lock_guard lock(mu_);
  on_ = false;
  answers_.clear();
}

bool DialogSeam::on() const {
  std::lock_guard lock(mu_);
  return on_;
}

std::vector<SeamQuestion> DialogSeam::questions() const {
  std::lock_guard lock(mu_);
  return questions_;
}

void DialogSeam::show(const DialogRequest& request, shell::WindowHost* owner, async::Completer<DialogAnswer> done) {
  // Starts as `vanish`, which is what a dialog gets when the queue is empty: with one answer
  // queued, a second dialog goes away unanswered.
  SeamAnswer answer;
  {
    std::lock_guard lock(mu_);
    questions_.push_back(SeamQuestion{
        request.mode,
        request.multiple,
        request.filter,
        request.mode == DialogMode::save ? std::optional(request.suggested_name) : std::nullopt,
        owner != nullptr && owner->exists(),
    });
    if (!answers_.empty()) {
      answer = std::move(answers_.front());
      answers_.pop_front();
    }
  }
  // As the real dialog does, the answer comes later from the main loop, never inside show().
  if (answer.kind == SeamAnswer::Kind::vanish) return;
  // Posted after the lock is released. `cancel` is sent as an empty list, the form in which the
  // commands recognise it.
  shell::App::post_main([done, files = answer.kind == SeamAnswer::Kind::choose ? std::move(answer.files) : DialogAnswer{}] {
    done.complete(files);
  });
}

// The first bad entry rejects the whole list, so a test doesn't run with part of its answers.
std::expected<std::vector<SeamAnswer>, std::string> read_seam_answers(const Json& answers) {
  if (!answers.is_array()) return std::unexpected("answers must be a list");
  std::vector<SeamAnswer> out;
  for (const Json& a : answers) {
    if (!a.is_object()) return std::unexpected("an answer is an object");
    SeamAnswer answer;
    // The first form that fits wins, and a `paths` that isn't a list is passed over: {"paths":
    // "a", "cancel": true} reads as a cancel.
    if (a.contains("paths") && a["paths"].is_array()) {
      answer.kind = SeamAnswer::Kind::choose;
      for (const Json& p : a["paths"]) {
        if (!p.is_string()) return std::unexpected("paths must be text");
        answer.files.push_back({p.get<std::string>(), "file://" + p.get<std::string>()});
      }
    } else if (a.contains("uris") && a["uris"].is_array()) {
      answer.kind = SeamAnswer::Kind::choose;
      for (const Json& u : a["uris"]) {
        if (!u.is_string()) return std::unexpected("uris must be text");
        answer.files.push_back({std::nullopt, u.get<std::string>()});
      }
    } else if (a.value("cancel", false)) {
      answer.kind = SeamAnswer::Kind::cancel;
    } else if (a.value("vanish", false)) {
      answer.kind = SeamAnswer::Kind::vanish;
    } else {
      return std::unexpected("an answer is {paths}, {uris}, {cancel: true} or {vanish: true}");
    }
    out.push_back(std::move(answer));
  }
  return out;
}

Json to_json(const SeamQuestion& q) {
  return Json{
      {"mode", q.mode == DialogMode::save ? "save" : "open"},
      {"multiple", q.multiple},
      {"filter", {{"name", q.filter.name}, {"extensions", q.filter.extensions}, {"patterns", q.filter.patterns}}},
      {"suggestedName", q.suggested_name ? Json(*q.suggested_name) : Json(nullptr)},
      {"owner", q.owned_by_main ? Json("main") : Json(nullptr)},
  };
}

}  // namespace vespra::files
#endif
