#pragma once
// Helpers for run tests: OpenAI-format answers for the fake provider, custom endpoints in the real
// Secret Service, page calls that stay in flight while the test goes on, and the events as the
// page receives them (keys in their written order).
#include <glib.h>
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "fakes/fake_http_server.h"
#include "platform/json.h"
#include "providers/custom_endpoints.h"
#include "providers/keychain_support.h"
#include "support/test_app.h"

namespace vespra::testing {

using namespace std::chrono_literals;

// "data:" lines of chat completion chunks: a text piece, a finish reason, the usage counts.
inline std::string sse_chunk(const Json& chunk) {
  return "data: " + dump_json(chunk) + "\n\n";
}
inline std::string sse_text(const std::string& text) {
  Json choice = {{"delta", {{"content", text}}}};
  return sse_chunk(Json{{"choices", Json::array({choice})}});
}
inline std::string sse_finish(const std::string& reason) {
  Json choice = {{"delta", Json::object()}, {"finish_reason", reason}};
  return sse_chunk(Json{{"choices", Json::array({choice})}});
}
inline std::string sse_usage(int input, int output) {
  Json usage = {{"prompt_tokens", input}, {"completion_tokens", output}};
  return sse_chunk(Json{{"choices", Json::array()}, {"usage", usage}});
}
inline const std::string kSseDone = "data: [DONE]\n\n";

// A streamed 200 answer made of `pieces`, each written after its delay.
inline fakes::FakeResponse sse_answer() {
  fakes::FakeResponse r;
  r.headers = {{"Content-Type", "text/event-stream"}};
  r.framing = fakes::FakeResponse::Framing::chunked;
  return r;
}

// The model id the fake was asked for.
inline std::string asked_model(const fakes::RecordedRequest& request) {
  auto body = Json::parse(request.body, nullptr, false);
  return body.is_object() && body.contains("model") && body["model"].is_string()
             ? body["model"].get<std::string>()
             : std::string();
}

// Stores a custom endpoint named `name` at `base_url` in the Secret Service.
inline void save_endpoint(Keychain& keychain, const std::string& id, const std::string& name,
                          const std::string& base_url) {
  auto saved =
      await_sync(providers::save_custom_endpoint(keychain, id, name, base_url, std::string("sk-test")));
  ASSERT_TRUE(saved.has_value()) << saved.error();
}

// A model entry of the page for a custom endpoint.
inline Json custom_model(const std::string& endpoint, const std::string& id,
                         std::optional<std::string> key = {}) {
  Json m = {{"id", id}, {"name", "Model " + id}, {"provider", "custom"}, {"endpoint_id", endpoint}};
  m["key"] = key ? Json(*key) : Json(nullptr);
  return m;
}

inline Json run_request(const std::string& run_id, Json models, bool quiet = false) {
  return Json{{"run_id", run_id},
              {"prompt_text", "Say {{what}}"},
              {"variables", {{"what", "hello"}}},
              {"models", std::move(models)},
              {"quiet", quiet}};
}

// An address where nothing listens: a port that was free a moment ago.
inline std::string closed_base_url() {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  const auto port = acceptor.local_endpoint().port();
  acceptor.close();
  return fmt::format("http://127.0.0.1:{}", port);
}

// Threads of the process, leaving out GLib's shared worker pool: the desktop's proxy resolver runs
// each lookup there, and the pool grows and shrinks on its own. Its threads are named "pool" once
// running; a newborn one still carries its creator's name, "http-proxy", for a moment.
inline std::size_t thread_count() {
  std::size_t n = 0;
  bool proxy_seen = false;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(e.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.starts_with("pool")) continue;
    if (name == "http-proxy" && std::exchange(proxy_seen, true)) continue;
    ++n;
  }
  return n;
}

// A page call whose answer arrives while the test goes on; `json` is the answer's text as sent.
struct PendingCall {
  std::optional<bool> ok;
  std::string json;
  bool done() const { return ok.has_value(); }
  OrderedJson value() const { return OrderedJson::parse(json); }
};

inline std::shared_ptr<PendingCall> start_call(TestApp& t, const std::string& name, Json args) {
  auto pending = std::make_shared<PendingCall>();
  shell::Invoke c;
  c.name = name;
  c.args = std::move(args);
  c.window = "main";
  c.webview = "main";
  c.responder = shell::Responder(
      [pending](bool ok, std::string json) {
        shell::App::post_main([pending, ok, json = std::move(json)] {
          pending->json = json;
          pending->ok = ok;
        });
      },
      name);
  t.app().invoke(std::move(c));
  return pending;
}

// Runs the main context (the page's side) until `done` holds or the limit passes.
template <class Pred>
bool pump_until(Pred done, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(100us);
  }
  return true;
}

// The run events as the page receives them, in order, with their keys in written order.
struct PageEvents {
  std::vector<OrderedJson> events;  // {"event", "payload"}

  explicit PageEvents(TestApp& t) {
    t.events().set_sink([this](const std::string& batch) {
      for (auto& e : OrderedJson::parse(batch)) events.push_back(std::move(e));
    });
    t.events().listen("model-delta", 1);
    t.events().listen("model-result", 2);
  }

  std::vector<OrderedJson> of(const std::string& event, const std::string& run_id) const {
    std::vector<OrderedJson> out;
    for (const auto& e : events)
      if (e["event"] == event && e["payload"]["run_id"] == run_id) out.push_back(e["payload"]);
    return out;
  }
  std::size_t count(const std::string& event) const {
    std::size_t n = 0;
    for (const auto& e : events) n += e["event"] == event;
    return n;
  }
  // The texts of one model's deltas, concatenated.
  std::string text_of(const std::string& run_id, const std::string& key) const {
    std::string text;
    for (const auto& d : of("model-delta", run_id))
      if (d["key"] == key) text += d["text"].get<std::string>();
    return text;
  }
  // True when every delta of the model comes before its one result.
  bool deltas_before_result(const std::string& run_id, const std::string& key) const {
    bool result_seen = false;
    int results = 0;
    for (const auto& e : events) {
      const auto& p = e["payload"];
      if (p["run_id"] != run_id || p["key"] != key) continue;
      if (e["event"] == "model-result") {
        result_seen = true;
        ++results;
      } else if (result_seen) {
        return false;
      }
    }
    return results == 1;
  }
};

// A ModelResult (or event payload without run_id) as the page reads it, for comparisons.
inline OrderedJson without_run_id(OrderedJson payload) {
  payload.erase("run_id");
  return payload;
}

}  // namespace vespra::testing
