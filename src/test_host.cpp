// The stdio test host: the real router, states and plugins without a window. One JSON request per
// line in ({"id", "cmd", "args" | "bytes", "origin"?, "window"?}), one JSON answer per line out
// ({"id", "ok", "value" | "error"}) and event batches ({"events": [...]}); nothing else is
// written to stdout. Exits when stdin closes.
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "lib/startup.h"
#include "platform/handles.h"
#include "shell/app.h"
#include "shell/builder.h"
#include "shell/page_origin.h"

namespace {

using vespra::Json;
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
  void read_stdin(App& app) {
    std::string line;
    while (std::getline(std::cin, line)) {
      App::post_main([&app, line] { handle_line(app, line); });
    }
    App::post_main([this] { window_.destroy(); });
  }

  static void handle_line(App& app, const std::string& line) {
    Json msg = Json::parse(line, nullptr, false);
    if (msg.is_discarded() || !msg.is_object() || !msg.contains("id")) {
      std::fprintf(stderr, "test host: unreadable request line: %s\n", line.c_str());
      return;
    }
    Json id = msg["id"];
    Invoke call;
    call.name = msg.value("cmd", "");
    if (msg.contains("bytes")) {
      Bytes bytes;
      for (const Json& b : msg["bytes"]) bytes.push_back(b.get<std::uint8_t>());
      call.args = std::move(bytes);
    } else {
      call.args = msg.contains("args") && !msg["args"].is_null() ? msg["args"] : Json::object();
    }
    if (msg.contains("origin")) {
      std::string origin = msg["origin"].get<std::string>();
      call.origin.local = is_embedded_page_uri(origin);
      if (!call.origin.local) call.origin.url = origin;
    }
    call.window = msg.value("window", "main");
    call.webview = call.window;
    call.responder = Responder(
        [id](bool ok, std::string json) {
          write_line("{\"id\":" + id.dump() + ",\"ok\":" + (ok ? "true,\"value\":" : "false,\"error\":") + json +
                     "}");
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
