// Cost of one page request: served plainly, every request decompresses its file anew, the ~500 KB
// script included; prepared (as the application serves), a request only looks its answer up.
#include <benchmark/benchmark.h>

#include "shell/csp.h"
#include "shell/page_assets.h"
#include "shell/page_build.h"

namespace {

using namespace vespra::shell;

// Script-like text of about the shipped bundle's size, compressible like real code.
std::string synthetic_script(std::size_t size) {
  // Whole lines are added until the size is reached, so the text can run past it by part of one
  // line: asked for 500,000 bytes, it returns at least that many.
  std::string text;
  for (int i = 0; text.size() < size; ++i) {
    text += "export function view" + std::to_string(i) + "(props){return h('div',{className:'row-" +
            std::to_string(i % 97) + "'},props.children);}\n";
  }
  return text;
}

// Members are initialised in the order they are declared, and later ones read earlier ones:
// script_z and hash need script, files needs both compressed strings, and table needs files and
// global. Moving one up would read a member not yet built.
struct Page {
  std::string shell =
      "<!doctype html><html lang=\"en\"><head><script type=\"module\" src=\"/assets/index-a.js\">"
      "</script></head><body><div id=\"root\"></div></body></html>";
  std::string script = synthetic_script(500'000);
  std::string shell_z = *brotli_compress(shell);
  std::string script_z = *brotli_compress(script);
  std::string hash = sha256_hash_source(script);
  PageFile files[2] = {{"/assets/index-a.js", script_z, script.size()},
                       {"/index.html", shell_z, shell.size()}};
  HashSource global[1] = {{HashKind::script, hash}};
  PageTable table{files, global, {}};
};

// The static is built on the first call and then shared by the benchmarks, so compression and
// hashing are paid once.
const Page& page() {
  static const Page p;
  return p;
}

void BM_ServeShell(benchmark::State& state) {
  const auto& p = page();  // built before the clock starts
  for (auto _ : state)
    benchmark::DoNotOptimize(serve_page(p.table, "app://localhost/settings", kConfiguredCsp));
}
BENCHMARK(BM_ServeShell);

void BM_ServeScript(benchmark::State& state) {
  const auto& p = page();
  for (auto _ : state)
    benchmark::DoNotOptimize(serve_page(p.table, "app://localhost/assets/index-a.js", kConfiguredCsp));
  // script.size() is the uncompressed length, so the reported rate is decompressed output, not the
  // compressed bytes held in the table.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.script.size()));
}
BENCHMARK(BM_ServeScript);

void BM_PrepareTable(benchmark::State& state) {
  const auto& p = page();
  // The temporary is built and destroyed within each iteration, so the figure covers both.
  for (auto _ : state) benchmark::DoNotOptimize(PreparedPage(p.table, kConfiguredCsp));
}
BENCHMARK(BM_PrepareTable);

void BM_ServePreparedScript(benchmark::State& state) {
  const auto& p = page();
  // Built ahead of the loop, so the cost of preparing stays out of the time per request.
  const PreparedPage prepared(p.table, kConfiguredCsp);
  for (auto _ : state) benchmark::DoNotOptimize(prepared.serve("app://localhost/assets/index-a.js"));
}
BENCHMARK(BM_ServePreparedScript);

void BM_ServePreparedShell(benchmark::State& state) {
  const auto& p = page();
  const PreparedPage prepared(p.table, kConfiguredCsp);
  for (auto _ : state) benchmark::DoNotOptimize(prepared.serve("app://localhost/settings"));
}
BENCHMARK(BM_ServePreparedShell);

}  // namespace

BENCHMARK_MAIN();
