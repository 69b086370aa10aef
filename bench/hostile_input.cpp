// Memory of one hostile request, through the real router: the peak resident size while the call
// runs, above the resident size with its input already built, beside the input's size. Cases: a
// template filled a thousand times with a 1 MiB value (refused past 32 MiB) and one filled exactly
// to 32 MiB; 100 MB identifiers and keys; a model list of ten 15 MB pages. Target: no case costs
// more than a few times its input (before: 4.2 GB for the template, 1.0–1.6 GB for a 100 MB
// identifier or key, 1.5 GB for the model list). Also the time of extract_prompt_variables over
// 100,000 distinct names (target: well under a second; before: 12 s).
#include <fmt/format.h>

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
    if (line.rfind(field + ":", 0) == 0) return std::strtod(line.c_str() + field.size() + 1, nullptr) * 1024.0;
  }
  return 0;
}

// Starts a new peak at the present resident size.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Row {
  std::string name;
  double input_mib;
  double peak_mib;
  std::string answer;
};

std::vector<Row> rows;

void measure(TestApp& app, const std::string& name, const std::string& command, Json args, double input_bytes) {
  app.pump(std::chrono::milliseconds(50));
  reset_peak();
  const double before = status_bytes("VmRSS");
  auto answer = app.call(command, std::move(args), {}, "main", std::chrono::seconds(120));
  const double peak = status_bytes("VmHWM") - before;
  std::string text = answer.ok ? "answered" : answer.value.get<std::string>();
  if (text.size() > 90) text = text.substr(0, 90) + "…";
  rows.push_back({name, input_bytes / kMiB, peak / kMiB, text});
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

// One Anthropic model-list page of about 15 MB: 1,000 models, each with a long description.
std::string model_page(int page, bool more) {
  Json data = Json::array();
  for (int i = 0; i < 1000; ++i) {
    data.push_back({{"id", fmt::format("model-{}-{}", page, i)},
                    {"display_name", fmt::format("Model {} {}", page, i)},
                    {"type", "model"},
                    {"description", std::string(15000, 'd')}});
  }
  Json body{{"data", std::move(data)}, {"has_more", more}};
  if (more) body["last_id"] = fmt::format("p{}", page + 1);
  return body.dump();
}

}  // namespace

int main() {
  // The model list comes from a fake Anthropic on 127.0.0.1: ten pages, each asked for by cursor.
  std::vector<std::string> pages;
  for (int p = 0; p < 10; ++p) pages.push_back(model_page(p, p < 9));
  double list_bytes = 0;
  for (const auto& p : pages) list_bytes += static_cast<double>(p.size());
  vespra::fakes::FakeHttpServer fake([&pages](const vespra::fakes::RecordedRequest& r) {
    const auto at = r.target.find("after_id=p");
    const std::size_t page = at == std::string::npos ? 0 : std::stoul(r.target.substr(at + 10));
    return vespra::fakes::FakeResponse::text(200, pages[std::min(page, pages.size() - 1)], "application/json");
  });
  setenv("VESPRA_TEST_ANTHROPIC_BASE", fake.base_url().c_str(), 1);

  TestApp app({}, 2);
  if (!app.call("secret_set", Json{{"name", "claude_api_key"}, {"value", "sk-bench"}}).ok) {
    std::fprintf(stderr, "no keyring: run under scripts/bench\n");
    return 1;
  }

  const std::size_t mib = 1 << 20;
  const std::size_t hundred_mb = 100'000'000;
  measure(app, "template {{v}} x1000, v = 1 MiB", "run_prompt_multi",
          run_request("r1", repeated("{{v}}", 1000), Json{{"v", std::string(mib, 'x')}}, Json::array()),
          1000 * 5 + mib);
  measure(app, "template {{v}} x32, v = 1 MiB (32 MiB filled)", "run_prompt_multi",
          run_request("r2", repeated("{{v}}", 32), Json{{"v", std::string(mib, 'x')}}, Json::array()), 32 * 5 + mib);
  measure(app, "run_id of 100 MB", "run_prompt_multi",
          run_request(std::string(hundred_mb, 'r'), "p", Json::object(), Json::array()), hundred_mb);
  {
    Json models = Json::array();
    models.push_back(model(std::string(hundred_mb, 'm')));
    measure(app, "model id of 100 MB", "run_prompt_multi", run_request("r3", "p", Json::object(), std::move(models)),
            hundred_mb);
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
    args["provider"] = "claude";
    args["endpointId"] = std::string(hundred_mb, 'e');
    measure(app, "list_models endpointId of 100 MB", "list_models", std::move(args), hundred_mb);
  }
  measure(app, "list_models, ten 15 MB pages", "list_models", Json{{"provider", "claude"}}, list_bytes);

  std::printf("%-48s %12s %14s  %s\n", "case", "input MiB", "peak MiB", "answer");
  for (const auto& r : rows)
    std::printf("%-48s %12.1f %14.1f  %s\n", r.name.c_str(), r.input_mib, r.peak_mib, r.answer.c_str());
  std::printf("target: each peak a few times its input at most (before: 4.2 GB template, 1.0-1.6 GB "
              "identifiers and keys, 1.5 GB model list)\n");

  std::string templ;
  for (int i = 0; i < 100000; ++i) templ += fmt::format("{{{{name{}}}}} ", i);
  const auto start = std::chrono::steady_clock::now();
  const auto names = vespra::providers::extract_prompt_variables(templ);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("extract_prompt_variables, %zu distinct names: %.1f ms (target: well under 1000 ms; before: 12 s)\n",
              names.size(), ms);
  app.call("secret_set", Json{{"name", "claude_api_key"}, {"value", ""}});
  return 0;
}
