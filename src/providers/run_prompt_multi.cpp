#include "providers/run_prompt_multi.h"

#include <fmt/format.h>

#include <asio/error.hpp>
#include <asio/multiple_exceptions.hpp>
#include <asio/system_error.hpp>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/async/external.h"
#include "platform/async/watch.h"
#include "providers/provider_client.h"
#include "providers/template.h"

namespace vespra::providers {

namespace {

// How a model task ended abnormally, after "Run failed: ".
std::string describe_failure(const ModelConfig& model, const std::exception_ptr& error) {
  std::string what = "failed";
  try {
    if (error) std::rethrow_exception(error);
  } catch (const asio::multiple_exceptions& e) {
    return describe_failure(model, e.first_exception());
  } catch (const asio::system_error& e) {
    what = e.code() == asio::error::operation_aborted ? "was cancelled" : fmt::format("failed: {}", e.what());
  } catch (const std::exception& e) {
    what = fmt::format("failed: {}", e.what());
  } catch (...) {
  }
  return fmt::format("Run failed: the task of model \"{}\" {}", result_key(model), what);
}

ModelResult failed_result(const ModelConfig& model, const std::exception_ptr& error) {
  StreamOutcome outcome;
  outcome.error = describe_failure(model, error);
  return build_model_result(model, std::move(outcome), 0);
}

// One model task's result as the command awaits it; the first one delivered counts.
class TaskResult {
 public:
  void set(ModelResult result) {
    std::optional<async::Completer<ModelResult>> waiter;
    {
      std::lock_guard lock(mu_);
      if (value_ || delivered_) return;
      waiter.swap(waiter_);
      if (!waiter) value_ = std::move(result);
      delivered_ = waiter.has_value();
    }
    if (waiter) waiter->complete(std::move(result));
  }

  void attach(async::Completer<ModelResult> waiter) {
    std::unique_lock lock(mu_);
    if (!value_) {
      waiter_.emplace(std::move(waiter));
      return;
    }
    ModelResult result = std::move(*value_);
    value_.reset();
    delivered_ = true;
    lock.unlock();
    waiter.complete(std::move(result));
  }

 private:
  std::mutex mu_;
  std::optional<ModelResult> value_;
  bool delivered_ = false;
  std::optional<async::Completer<ModelResult>> waiter_;
};

asio::awaitable<ModelResult> await_result(std::shared_ptr<TaskResult> slot) {
  auto start = [slot](async::Completer<ModelResult> c) { slot->attach(std::move(c)); };
  co_return co_await async::await_external<ModelResult>(std::move(start));
}

// What one model task owns. Dropped without a result (the runtime was shutting down and never
// started it), it reports the model as cancelled.
struct ModelJob {
  ModelJob(ModelConfig m, async::WatchReceiver<bool> c, std::shared_ptr<TaskResult> r)
      : model(std::move(m)), cancel(std::move(c)), result(std::move(r)) {}
  ~ModelJob() {
    result->set(
        failed_result(model, std::make_exception_ptr(asio::system_error(asio::error::operation_aborted))));
  }
  ModelJob(const ModelJob&) = delete;
  ModelJob& operator=(const ModelJob&) = delete;

  ModelConfig model;
  async::WatchReceiver<bool> cancel;
  std::shared_ptr<TaskResult> result;
};

#ifdef VESPRA_TEST_HOOKS
// Test builds: the model whose key VESPRA_TEST_FAIL_MODEL names throws instead of running.
void inject_failure(const ModelConfig& model) {
  const char* key = std::getenv("VESPRA_TEST_FAIL_MODEL");
  if (key != nullptr && result_key(model) == key) throw std::runtime_error("injected failure");
}
#endif

asio::awaitable<void> run_job(std::shared_ptr<const RunShared> run, std::shared_ptr<ModelJob> job) {
  std::exception_ptr error;
  try {
#ifdef VESPRA_TEST_HOOKS
    inject_failure(job->model);
#endif
    auto running = run_model(run, job->model, std::move(job->cancel));
    ModelResult result = co_await std::move(running);
    job->result->set(std::move(result));
  } catch (...) {
    error = std::current_exception();
  }
  if (error) job->result->set(failed_result(job->model, error));
}

// The run's entry in the registry: inserted at once (an entry under the same id is replaced and
// its handles dropped), removed by remove() or, when the command ends early, on destruction.
class Registration {
 public:
  Registration(Runs& runs, std::string run_id, std::vector<RunHandle> handles)
      : runs_(runs), run_id_(std::move(run_id)) {
    std::vector<RunHandle> replaced;
    {
      std::lock_guard lock(runs_.mu);
      auto& entry = runs_.runs[run_id_];
      replaced.swap(entry);
      entry = std::move(handles);
    }
  }  // the replaced handles go outside the lock
  ~Registration() { remove(); }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

  void remove() {
    if (std::exchange(removed_, true)) return;
    std::vector<RunHandle> gone;
    {
      std::lock_guard lock(runs_.mu);
      auto it = runs_.runs.find(run_id_);
      if (it == runs_.runs.end()) return;
      gone = std::move(it->second);
      runs_.runs.erase(it);
    }
  }

 private:
  Runs& runs_;
  std::string run_id_;
  bool removed_ = false;
};

// A run whose handles are registered and whose model tasks are started.
struct StartedRun {
  std::string filled_prompt;
  std::vector<std::shared_ptr<TaskResult>> slots;  // in request order
  std::unique_ptr<Registration> registration;
};

StartedRun start_run(shell::App& app, Runs& runs, RunRequest request,
                     ResolveConnection resolve) {
  auto shared = std::make_shared<RunShared>();
  shared->run_id = request.run_id;
  shared->prompt = fill_template(request.prompt_text, request.variables);
  shared->params = std::move(request.params);
  shared->ollama_url = std::move(request.ollama_url);
  shared->quiet = request.quiet;
  shared->client = build_provider_client();
  shared->emit = [&app](std::string_view event, const OrderedJson& payload) { app.emit(event, payload); };
  shared->resolve = std::move(resolve);
  std::shared_ptr<const RunShared> run = std::move(shared);

  StartedRun started;
  started.filled_prompt = run->prompt;
  std::vector<RunHandle> handles;
  std::vector<std::shared_ptr<ModelJob>> jobs;
  for (auto& model : request.models) {
    auto flag = async::make_watch(false);
    handles.push_back(RunHandle{result_key(model), std::move(flag.tx)});
    started.slots.push_back(std::make_shared<TaskResult>());
    jobs.push_back(std::make_shared<ModelJob>(std::move(model), std::move(flag.rx), started.slots.back()));
  }
  // Registered before any task starts, so a stop that arrives while they start reaches them.
  started.registration = std::make_unique<Registration>(runs, run->run_id, std::move(handles));
  // Every task is started before any is awaited: the run takes as long as its slowest model.
  for (auto& job : jobs) app.runtime().spawn([run, job] { return run_job(run, job); });
  return started;
}

}  // namespace

std::optional<std::string> oversized_prompt(const RunRequest& request) {
  const std::size_t size = filled_size(request.prompt_text, request.variables);
  if (size <= kMaxFilledPrompt) return std::nullopt;
  return fmt::format("the filled prompt would be {} bytes, more than the {} bytes a run can send", size,
                     kMaxFilledPrompt);
}

asio::awaitable<RunOutput> run_prompt_multi(shell::App& app, Runs& runs, RunRequest request,
                                            ResolveConnection resolve) {
  StartedRun started = start_run(app, runs, std::move(request), std::move(resolve));
  RunOutput output;
  output.filled_prompt = std::move(started.filled_prompt);
  output.results.reserve(started.slots.size());
  for (auto& slot : started.slots) {
    auto waiting = await_result(slot);
    ModelResult result = co_await std::move(waiting);
    output.results.push_back(std::move(result));
  }
  started.registration->remove();
  co_return output;
}

}  // namespace vespra::providers
