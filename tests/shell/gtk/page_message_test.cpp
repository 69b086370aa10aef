// One table of page messages read by both backends: the window (the engine's value, read by
// read_page_message) and the stdio test host (a request line, read by read_host_request).
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/handles.h"
#include "shell/channel_message.h"
#include "shell/gtk/page_message.h"

namespace vespra::shell {
namespace {

constexpr const char* kNoCommand = "The command message has no command name.";
constexpr const char* kBadBytes = "The command message's bytes must be whole numbers from 0 to 255.";
constexpr const char* kArgsAndBytes = "The command message has both arguments and bytes.";

struct Row {
  const char* what;
  std::string script;  // the message as the page posts it
  std::string line;    // the same message as a test host line, without its id
  // What it reads as: a call (its name with its arguments or bytes) or a sentence.
  std::string cmd;
  std::optional<Json> args;
  std::optional<Bytes> bytes;
  std::string error;
};

std::vector<Row> rows() {
  return {
      {"named arguments", "({cmd: 'c', args: {a: 1, t: 'x'}})", R"("cmd":"c","args":{"a":1,"t":"x"})", "c",
       Json{{"a", 1}, {"t", "x"}}},
      {"no arguments", "({cmd: 'c'})", R"("cmd":"c")", "c", Json::object()},
      {"null arguments", "({cmd: 'c', args: null})", R"("cmd":"c","args":null)", "c", Json::object()},
      {"bytes", "({cmd: 'c', bytes: [0, 7, 255]})", R"("cmd":"c","bytes":[0,7,255])", "c", std::nullopt,
       Bytes{0, 7, 255}},
      {"no bytes", "({cmd: 'c', bytes: []})", R"("cmd":"c","bytes":[])", "c", std::nullopt, Bytes{}},
      {"a byte of 256", "({cmd: 'c', bytes: [1, 256]})", R"("cmd":"c","bytes":[1,256])", "", {}, {}, kBadBytes},
      {"a negative byte", "({cmd: 'c', bytes: [-1]})", R"("cmd":"c","bytes":[-1])", "", {}, {}, kBadBytes},
      {"a fraction for a byte", "({cmd: 'c', bytes: [1.5]})", R"("cmd":"c","bytes":[1.5])", "", {}, {}, kBadBytes},
      {"text for bytes", "({cmd: 'c', bytes: 'ab'})", R"("cmd":"c","bytes":"ab")", "", {}, {}, kBadBytes},
      {"no command", "({args: {}})", R"("args":{})", "", {}, {}, kNoCommand},
      {"a number for the command", "({cmd: 5, args: {}})", R"("cmd":5,"args":{})", "", {}, {}, kNoCommand},
      {"arguments and bytes", "({cmd: 'c', args: {}, bytes: [1]})", R"("cmd":"c","args":{},"bytes":[1])", "", {},
       {}, kArgsAndBytes},
      // Text that is not Unicode: a lone surrogate from the page, bytes that are not UTF-8 or a
      // lone surrogate escape in a line. Each becomes U+FFFD and the rest of the text stays.
      {"invalid text", "({cmd: 'c', args: {t: 'a\\ud800b'}})", "\"cmd\":\"c\",\"args\":{\"t\":\"a\xff" "b\"}", "c",
       Json{{"t", "a\xEF\xBF\xBD" "b"}}},
      {"a lone surrogate escape", "({cmd: 'c', args: {t: 'a\\udc00b', u: ['\\ud800']}})",
       R"("cmd":"c","args":{"t":"a\udc00b","u":["\ud800"]})", "c",
       Json{{"t", "a\xEF\xBF\xBD" "b"}, {"u", Json::array({"\xEF\xBF\xBD"})}}},
  };
}

void expect_reads_as(const std::expected<ChannelMessage, std::string>& got, const Row& row, const char* backend) {
  SCOPED_TRACE(std::string(backend) + ": " + row.what);
  if (!row.error.empty()) {
    ASSERT_FALSE(got.has_value()) << got->cmd;
    EXPECT_EQ(got.error(), row.error);
    return;
  }
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(got->cmd, row.cmd);
  if (row.bytes) {
    ASSERT_TRUE(std::holds_alternative<Bytes>(got->args));
    EXPECT_EQ(std::get<Bytes>(got->args), *row.bytes);
  } else {
    ASSERT_TRUE(std::holds_alternative<Json>(got->args));
    EXPECT_EQ(std::get<Json>(got->args), *row.args);
  }
}

TEST(PageMessage, ReadsTheSameInTheWindowAndInTheTestHost) {
  GObjectPtr<JSCContext> context(jsc_context_new());
  for (const Row& row : rows()) {
    GObjectPtr<JSCValue> value(jsc_context_evaluate(context.get(), row.script.c_str(), -1));
    ASSERT_FALSE(jsc_value_is_undefined(value.get())) << row.script;
    expect_reads_as(read_page_message(value.get()), row, "window");

    HostRequest request = read_host_request("{\"id\":7," + row.line + "}");
    EXPECT_EQ(request.id, Json(7)) << row.what;
    expect_reads_as(request.message, row, "test host");
  }
}

TEST(PageMessage, TheTestHostAnswersEveryLine) {
  struct Case {
    std::string line;
    Json id;
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"({"id":1,"cmd":)", nullptr, "The command message is not valid JSON."},
      {"not json", nullptr, "The command message is not valid JSON."},
      {R"([1,2])", nullptr, "The command message is not a JSON object."},
      {R"({"id":"a","cmd":5})", "a", kNoCommand},
      {R"({"id":2,"cmd":"c","origin":5})", 2, "The command message's \"origin\" and \"window\" must be text."},
      {R"({"id":3,"cmd":"c","window":[]})", 3, "The command message's \"origin\" and \"window\" must be text."},
  };
  for (const auto& c : cases) {
    HostRequest request = read_host_request(c.line);
    EXPECT_EQ(request.id, c.id) << c.line;
    ASSERT_FALSE(request.message.has_value()) << c.line;
    EXPECT_EQ(request.message.error(), c.error) << c.line;
    EXPECT_EQ(Json::parse(host_answer(request.id, false, dump_json(Json(c.error)))),
              (Json{{"id", c.id}, {"ok", false}, {"error", c.error}}));
  }
}

TEST(PageMessage, DeepArgumentsAreMovedNotCopied) {
  // Copying a value this deep recurses once per level, past the end of the stack.
  constexpr int kDepth = 100'000;
  std::string line = R"({"id":1,"cmd":"c","args":{"x":)" + std::string(kDepth, '[') + std::string(kDepth, ']') + "}}";
  HostRequest request = read_host_request(line);
  ASSERT_TRUE(request.message.has_value()) << request.message.error();
  const Json& args = std::get<Json>(request.message->args);
  ASSERT_TRUE(args.contains("x"));
  const Json* level = &args["x"];
  int depth = 1;
  while (!level->empty()) {
    level = &level->front();
    ++depth;
  }
  EXPECT_EQ(depth, kDepth);
}

TEST(PageMessage, EnvelopeCarriesTheValueOrTheError) {
  EXPECT_EQ(channel_envelope(true, "[1]"), R"({"ok":true,"value":[1]})");
  EXPECT_EQ(channel_envelope(false, R"("No.")"), R"({"ok":false,"error":"No."})");
}

}  // namespace
}  // namespace vespra::shell
