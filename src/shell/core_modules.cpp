/*
 * Defines the built-in "app", "event" and "window" modules as tables of inline commands. Event
 * commands work on the application's events, app commands read its context, and the window command
 * posts the destruction of the main window. Where a command takes arguments, a failed read is
 * returned as the reply before anything changes.
 */
#include "shell/core_modules.h"

#include "shell/app.h"
#include "shell/command.h"
#include "shell/context.h"

namespace vespra::shell {

namespace {

// A handler id: a non-negative integer, described as the page's u32.
struct handler_id {
  using Value = std::uint64_t;
  static constexpr bool optional = false;
  std::string_view key;
  std::expected<Value, std::string> from(const Json& v) const {
    // A non-negative number may be stored as signed or unsigned, depending on how the value was
    // made, so both are accepted. 5 passes either way; -1 and 5.0 are refused.
    if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0))
      return std::unexpected(type_mismatch(v, "u32"));
    return v.get<std::uint64_t>();
  }
};

namespace event {

// The page chooses the id, and the answer is that same number. To stop listening it sends it back
// as "eventId".
Reply listen(App& app, const ArgReader& args) {
  auto read = args.read(arg::text("event"), handler_id("handler"));
  if (!read) return std::unexpected(read.error());
  auto& [name, id] = *read;
  app.events().listen(name, id);
  return Json(id);
}

Reply unlisten(App& app, const ArgReader& args) {
  auto read = args.read(arg::text("event"), handler_id("eventId"));
  if (!read) return std::unexpected(read.error());
  auto& [name, id] = *read;
  app.events().unlisten(name, id);
  return Json(nullptr);
}

Reply emit(App& app, const ArgReader& args) {
  auto read = args.read(arg::text("event"), arg::opt_value("payload"));
  if (!read) return std::unexpected(read.error());
  auto& [name, payload] = *read;
  // An event sent without a payload still goes out, with null in its place.
  app.emit(name, payload ? *payload : Json(nullptr));
  return Json(nullptr);
}

// emit_to shares the body of emit, which reads only "event" and "payload".
constexpr CommandRow kCommands[] = {
    {"listen", inline_(&listen)},
    {"unlisten", inline_(&unlisten)},
    {"emit", inline_(&emit)},
    {"emit_to", inline_(&emit)},
};

}  // namespace event

namespace window {

Reply destroy(App& app, const ArgReader&) {
  // Destroyed after the answer is queued, so the page's promise settles before the window goes.
  App::post_main([&app] {
    // Looked up when the posted work runs, because the window may be gone by then; in that case
    // nothing happens.
    if (WindowHost* w = app.main_window()) w->destroy();
  });
  return Json(nullptr);
}

constexpr CommandRow kCommands[] = {
    {"destroy", inline_(&destroy)},
};

}  // namespace window

namespace app {

// Version and name come from the package information, not from the context's own version and
// product_name.
Reply version(App& app, const ArgReader&) { return Json(app.context().package.version); }
Reply name(App& app, const ArgReader&) { return Json(app.context().package.name); }
Reply identifier(App& app, const ArgReader&) { return Json(app.context().identifier); }

constexpr CommandRow kCommands[] = {
    {"version", inline_(&version)},
    {"name", inline_(&name)},
    {"identifier", inline_(&identifier)},
};

}  // namespace app

class CoreModule final : public Module {
 public:
  // Both members are views and own nothing, so the name and the table must outlive the module. The
  // string literals and constexpr arrays used below last for the whole program.
  CoreModule(std::string_view name, CommandTable commands) : name_(name), commands_(commands) {}
  std::string_view name() const override { return name_; }
  CommandTable commands() const override { return commands_; }

 private:
  std::string_view name_;
  CommandTable commands_;
};

}  // namespace

// Makes new module objects on each call. Builder::build adds them in this order, ahead of the
// plugins.
std::vector<std::shared_ptr<Module>> core_modules() {
  return {std::make_shared<CoreModule>("app", app::kCommands), std::make_shared<CoreModule>("event", event::kCommands),
          std::make_shared<CoreModule>("window", window::kCommands)};
}

}  // namespace vespra::shell
