#include "shell/core_modules.h"

#include "shell/app.h"
#include "shell/args.h"
#include "shell/context.h"
#include "platform/errors.h"

namespace vespra::shell {

namespace {

// Answers an inline call, turning a reader's failure into the rejection.
template <class F>
void answer(Invoke& call, F&& body) {
  try {
    ArgReader args(call.name, call.args);
    call.responder.resolve(body(args));
  } catch (const std::exception& e) {
    call.responder.reject(e.what());
  }
}

std::uint64_t read_id(const ArgReader& args, std::string_view key) {
  const Json& v = args.value(key);
  if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0))
    args.fail(key, type_mismatch(v, "u32"));
  return v.get<std::uint64_t>();
}

class EventModule final : public Module {
 public:
  std::string_view name() const override { return "event"; }
  bool handle(std::string_view command, Invoke& call) override {
    App& app = *call.app;
    if (command == "listen") {
      answer(call, [&](const ArgReader& a) {
        std::string event = a.text("event");
        auto id = read_id(a, "handler");
        app.events().listen(event, id);
        return Json(id);
      });
    } else if (command == "unlisten") {
      answer(call, [&](const ArgReader& a) {
        std::string event = a.text("event");
        app.events().unlisten(event, read_id(a, "eventId"));
        return Json(nullptr);
      });
    } else if (command == "emit" || command == "emit_to") {
      answer(call, [&](const ArgReader& a) {
        std::string event = a.text("event");
        app.emit(event, a.opt_value("payload").value_or(Json(nullptr)));
        return Json(nullptr);
      });
    } else {
      return false;
    }
    return true;
  }
};

class WindowModule final : public Module {
 public:
  std::string_view name() const override { return "window"; }
  bool handle(std::string_view command, Invoke& call) override {
    if (command != "destroy") return false;
    App& app = *call.app;
    call.responder.resolve(Json(nullptr));
    // Destroy after the answer is queued, so the page's promise settles before the window goes.
    App::post_main([&app] {
      if (WindowHost* w = app.main_window()) w->destroy();
    });
    return true;
  }
};

class AppModule final : public Module {
 public:
  std::string_view name() const override { return "app"; }
  bool handle(std::string_view command, Invoke& call) override {
    const AppContext& ctx = call.app->context();
    if (command == "version") {
      call.responder.resolve(Json(ctx.package.version));
    } else if (command == "name") {
      call.responder.resolve(Json(ctx.package.name));
    } else if (command == "identifier") {
      call.responder.resolve(Json(ctx.identifier));
    } else {
      return false;
    }
    return true;
  }
};

}  // namespace

std::vector<std::shared_ptr<Module>> core_modules() {
  return {std::make_shared<AppModule>(), std::make_shared<EventModule>(), std::make_shared<WindowModule>()};
}

}  // namespace vespra::shell
