#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/json.h"

namespace vespra::shell {

class App;

// The body of a command call: a JSON object of named arguments, or a raw byte body.
using Bytes = std::vector<std::uint8_t>;
using Payload = std::variant<Json, Bytes>;

// Where a call came from: the embedded page (local) or any other page (remote, with its URL).
struct Origin {
  bool local = true;
  std::string url;  // remote only
};

// Delivers exactly one answer to the page's pending call, from any thread. Dropping it without an
// answer rejects the call, so no page promise can hang.
// Texts an answer carries beside its JSON, as they are: the page takes them without parsing.
using Texts = std::vector<std::string>;

class Responder {
 public:
  // ok == true: `json` is the value's JSON text; false: it is the rejection value's JSON text.
  using Sink = std::function<void(bool ok, std::string json, Texts texts)>;
  // For callers that take no texts; an answer's texts are dropped on the way.
  using JsonSink = std::function<void(bool ok, std::string json)>;

  Responder() = default;
  explicit Responder(Sink sink, std::string command = {});
  explicit Responder(JsonSink sink, std::string command = {});
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void resolve(const Json& value);
  void resolve(const OrderedJson& value);
  void resolve_raw(std::string value_json, Texts texts = {});  // already JSON text
  void reject(const std::string& sentence);  // sent as a JSON string
  explicit operator bool() const { return static_cast<bool>(sink_); }

 private:
  void finish(bool ok, std::string json, Texts texts = {});
  Sink sink_;
  std::string command_;
};

// One command request of the page, as the framework hands it on.
struct Invoke {
  std::string name;      // as sent
  Payload args;          // Json object normally
  Origin origin;
  std::string window;    // calling window label ("main")
  std::string webview;   // calling web view label ("main")
  Responder responder;
  App* app = nullptr;
};

}  // namespace vespra::shell
