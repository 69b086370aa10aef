// Memory of one hostile request, through the real router: the peak resident size while the call
// runs, above the resident size with its input already built, beside the input's size. Cases: a
// template filled a thousand times with a 1 MiB value (refused past 32 MiB) and one filled exactly
// to 32 MiB; 100 MB identifiers and keys; a model list of ten 15 MB pages. Target: no case costs
// more than a few times its input (before: 4.2 GB for the template, 1.0–1.6 GB for a 100 MB
// identifier or key, 1.5 GB for the model list). Also the time of extract_prompt_variables over
// 100,000 distinct names (target: well under a second; before: 12 s).
#include <fmt/format.h>
#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/fakes/fake_http_server.h"
#include "../tests/support/test_app.h"
#include "providers/template.h"

namespace {

using vespra::Json;
using vespra::testing::TestApp;

constexpr double kMiB = 1024.0 * 1024.0;

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
double status_bytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0)
      return std::strtod(line.c_str() + field.size() + 1, nullptr) * 1024.0;
  }
  return 0;
}

// Starts a new peak at the present resident size, after handing freed memory back to the system
// so an earlier case's leftovers cannot hide this one's growth.
void reset_peak() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

void measure(TestApp& app, const std::string& name, const std::string& command, Json args,
             double input_bytes) {
  app.pump(std::chrono::milliseconds(50));
  reset_peak();
  const double before = status_bytes("VmRSS");
  auto answer = app.call(command, std::move(args), {}, "main", std::chrono::seconds(120));
  const double peak = status_bytes("VmHWM") - before;
  std::string text = answer.ok ? "answered" : answer.value.get<std::string>();
  if (text.size() > 90) text = text.substr(0, 90) + "…";
  // Printed at once: a case that ends the process still leaves the ones before it.
  std::printf("%-48s %12.1f %14.1f  %s\n", name.c_str(), input_bytes / kMiB, peak / kMiB, text.c_str());
  std::fflush(stdout);
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

Json run_request(std::string run_id, std::string prompt, Json variables, Json models) {
  Json request = Json::object();
  request["run_id"] = std::move(run_id);
  request["prompt_text"] = std::move(prompt);
  request["variables"] = std::move(variables);
  request["models"] = std::move(models);
  Json args = Json::object();
  args["request"] = std::move(request);
  return args;
}

Json model(std::string id) {
  Json m = Json::object();
  m["id"] = std::move(id);
  m["name"] = "M";
  m["provider"] = "ollama";
  return m;
}

// One Anthropic model-list page: `models` models, each with `junk` small numbers the list is not
// read from (what a hostile or careless provider may send).
std::string model_page(int page, bool more, int models, int junk) {
  std::string body = "{\"data\":[";
  for (int i = 0; i < models; ++i) {
    if (i > 0) body += ',';
    body +=
        fmt::format("{{\"id\":\"model-{}-{}\",\"display_name\":\"Model {} {}\",\"type\":\"model\",\"junk\":[",
                    page, i, page, i);
    for (int j = 0; j < junk; ++j) body += j > 0 ? ",0" : "0";
    body += "]}";
  }
  body += fmt::format("],\"has_more\":{}", more ? "true" : "false");
  if (more) body += fmt::format(",\"last_id\":\"p{}\"", page + 1);
  return body + "}";
}

// A fake Anthropic on 127.0.0.1 serving ten such pages, each asked for by cursor.
struct ModelListFake {
  ModelListFake(int models, int junk) {
    for (int p = 0; p < 10; ++p) {
      pages.push_back(model_page(p, p < 9, models, junk));
      bytes += static_cast<double>(pages.back().size());
    }
  }
  std::vector<std::string> pages;
  double bytes = 0;
  vespra::fakes::FakeHttpServer server{[this](const vespra::fakes::RecordedRequest& r) {
    const auto at = r.target.find("after_id=p");
    const std::size_t page = at == std::string::npos ? 0 : std::stoul(r.target.substr(at + 10));
    return vespra::fakes::FakeResponse::text(200, pages[std::min(page, pages.size() - 1)],
                                             "application/json");
  }};
};

}  // namespace

int main() {
  TestApp app({}, 2);
  if (!app.call("secret_set", Json{{"name", "claude_api_key"}, {"value", "sk-bench"}}).ok) {
    std::fprintf(stderr, "no keyring: run under scripts/bench\n");
    return 1;
  }

  std::printf("%-48s %12s %14s  %s\n", "case", "input MiB", "peak MiB", "answer");
  const std::size_t mib = 1 << 20;
  const std::size_t hundred_mb = 100'000'000;
  measure(app, "template {{v}} x1000, v = 1 MiB", "run_prompt_multi",
          run_request("r1", repeated("{{v}}", 1000), Json{{"v", std::string(mib, 'x')}}, Json::array()),
          1000 * 5 + mib);
  measure(app, "template {{v}} x32, v = 1 MiB (32 MiB filled)", "run_prompt_multi",
          run_request("r2", repeated("{{v}}", 32), Json{{"v", std::string(mib, 'x')}}, Json::array()),
          32 * 5 + mib);
  measure(app, "run_id of 100 MB", "run_prompt_multi",
          run_request(std::string(hundred_mb, 'r'), "p", Json::object(), Json::array()), hundred_mb);
  {
    Json models = Json::array();
    models.push_back(model(std::string(hundred_mb, 'm')));
    measure(app, "model id of 100 MB", "run_prompt_multi",
            run_request("r3", "p", Json::object(), std::move(models)), hundred_mb);
  }
  {
    Json args = Json::object();
    args["runId"] = std::string(hundred_mb, 'r');
    measure(app, "cancel_run runId of 100 MB", "cancel_run", std::move(args), hundred_mb);
  }
  {
    Json args = Json::object();
    args["name"] = "claude_api_key";
    args["value"] = std::string(hundred_mb, 'k');
    measure(app, "secret_set key of 100 MB", "secret_set", std::move(args), hundred_mb);
  }
  {
    Json args = Json::object();
    args["provider"] = "custom";
    args["endpointId"] = std::string(hundred_mb, 'e');
    measure(app, "list_models endpointId of 100 MB", "list_models", std::move(args), hundred_mb);
  }
  {
    ModelListFake fake(1000, 7500);  // 15 MB pages of 1,000 models
    setenv("VESPRA_TEST_ANTHROPIC_BASE", fake.server.base_url().c_str(), 1);
    measure(app, "list_models, 10 pages x 1,000 models + junk", "list_models", Json{{"provider", "claude"}},
            fake.bytes);
  }
  {
    ModelListFake fake(100000, 0);  // 100,000 models a page, nothing else
    setenv("VESPRA_TEST_ANTHROPIC_BASE", fake.server.base_url().c_str(), 1);
    measure(app, "list_models, 10 pages x 100,000 models", "list_models", Json{{"provider", "claude"}},
            fake.bytes);
  }

  std::printf(
      "target: each peak a few times its input at most (before: 4.2 GB template, 1.0-1.6 GB "
      "identifiers and keys, 1.5 GB model list)\n");

  std::string templ;
  for (int i = 0; i < 100000; ++i) templ += fmt::format("{{{{name{}}}}} ", i);
  const auto start = std::chrono::steady_clock::now();
  const auto names = vespra::providers::extract_prompt_variables(templ);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "extract_prompt_variables, %zu distinct names: %.1f ms (target: well under 1000 ms; before: 12 s)\n",
      names.size(), ms);
  app.call("secret_set", Json{{"name", "claude_api_key"}, {"value", ""}});
  return 0;
}
