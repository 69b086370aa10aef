// The stdio test host: the real router, states and plugins without a window. One JSON request per
// line in ({"id", "cmd", "args" | "bytes", "origin"?, "window"?}), one JSON answer per line out
// ({"id", "ok", "value" | "error"}) and event batches ({"events": [...]}); nothing else is
// written to stdout. Exits when stdin closes.
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "lib/startup.h"
#include "platform/handles.h"
#include "shell/app.h"
#include "shell/builder.h"
#include "shell/channel_message.h"
#include "shell/page_origin.h"

namespace {

using vespra::Json;
using vespra::dump_json;
using namespace vespra::shell;

std::mutex g_out;

void write_line(const std::string& line) {
  std::lock_guard lock(g_out);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class StdioWindow final : public WindowHost {
 public:
  explicit StdioWindow(GMainLoop* loop) : loop_(loop) {}
  bool exists() const override { return alive_; }
  void unminimize() override {}
  void show() override {}
  void set_focus() override {}
  void destroy() override {
    alive_ = false;
    g_main_loop_quit(loop_);
  }

 private:
  GMainLoop* loop_;
  bool alive_ = true;
};

class StdioBackend final : public Backend {
 public:
  StdioBackend() : loop_(g_main_loop_new(nullptr, FALSE)), window_(loop_.get()) {}

  std::expected<void, std::string> init(App&) override { return {}; }
  std::expected<void, std::string> create_main_window(App& app) override {
    app.set_main_window(&window_);
    return {};
  }
  void run_loop(App& app) override {
    std::thread reader([this, &app] { read_stdin(app); });
    reader.detach();  // blocked in read(2) until stdin closes; the process ends first
    write_line(R"({"ready":true})");
    g_main_loop_run(loop_.get());
    app.set_main_window(nullptr);
  }
  void request_quit(App&) override { window_.destroy(); }
  void deliver_events(const std::string& batch_json) override { write_line("{\"events\":" + batch_json + "}"); }

 private:
  // Reads standard input with read(2), not through a stdio stream: a stream keeps its lock while
  // it waits for input, and a restart flushes every stream before it runs the program again.
  void read_stdin(App& app) {
    std::string pending;
    char chunk[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      std::size_t from = pending.size();
      pending.append(chunk, static_cast<std::size_t>(n));
      std::size_t start = 0;
      for (std::size_t eol; (eol = pending.find('\n', from)) != std::string::npos; from = start = eol + 1)
        post_line(app, pending.substr(start, eol - start));
      pending.erase(0, start);
    }
    if (!pending.empty()) post_line(app, std::move(pending));
    App::post_main([this] { window_.destroy(); });
  }

  static void post_line(App& app, std::string line) {
    App::post_main([&app, line = std::move(line)]() mutable { handle_line(app, std::move(line)); });
  }

  // Every line gets one answer: the command's, or the sentence that says why the line is no call.
  static void handle_line(App& app, std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) return;  // a blank line asks nothing
    HostRequest request = read_host_request(line);
    line = {};
    if (!request.message) {
      write_line(host_answer(request.id, false, dump_json(Json(request.message.error()))));
      return;
    }
    Invoke call;
    call.name = std::move(request.message->cmd);
    call.args = std::move(request.message->args);
    if (request.origin) {
      call.origin.local = is_embedded_page_uri(*request.origin);
      if (!call.origin.local) call.origin.url = std::move(*request.origin);
    }
    call.window = std::move(request.window);
    call.webview = call.window;
    call.responder = Responder(
        [id = std::move(request.id)](bool ok, std::string json, Texts texts) {
          write_line(host_answer(id, ok, json, texts));
        },
        call.name);
    app.invoke(std::move(call));
  }

  vespra::GMainLoopPtr loop_;
  StdioWindow window_;
};

}  // namespace

int main(int argc, char** argv) {
  App::mark_main_thread();
  try {
    StdioBackend backend;
    return vespra::run(backend, std::vector<std::string>(argv, argv + argc), nullptr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 101;
  }
}
