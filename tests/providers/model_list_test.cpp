#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "providers/model_list.h"

namespace vespra::providers {
namespace {

// Entries as "id=name" texts and the cursor, for readable expectations.
struct Read {
  std::vector<std::string> entries;
  std::string cursor;
  bool operator==(const Read&) const = default;
};

void PrintTo(const Read& r, std::ostream* os) {
  *os << "{";
  for (const auto& e : r.entries) *os << "[" << e << "]";
  *os << "} cursor=[" << r.cursor << "]";
}

Read read(ProviderKind kind, const char* page) {
  Read r;
  const auto out = read_model_list_page(kind, Json::parse(page));
  for (const auto& e : out.entries) r.entries.push_back(e.id + "=" + e.name);
  r.cursor = out.next_cursor.value_or("<none>");
  return r;
}

TEST(ReadModelListPage, Anthropic) {
  constexpr auto k = ProviderKind::claude;
  EXPECT_EQ(read(k, R"({"data":[{"id":"a","display_name":"A"},{"id":"b"},{"id":"c","display_name":""},
                               {"id":"d","display_name":7},{"display_name":"no id"},{"id":5},"junk"],
                       "has_more":true,"last_id":"c"})"),
            (Read{{"a=A", "b=b", "c=", "d=d", "=no id", "=", "="}, "c"}));
  // The cursor needs has_more to be the boolean true and last_id a non-empty string.
  EXPECT_EQ(read(k, R"({"data":[],"has_more":"true","last_id":"c"})"), (Read{{}, "<none>"}));
  EXPECT_EQ(read(k, R"({"data":[],"has_more":false,"last_id":"c"})"), (Read{{}, "<none>"}));
  EXPECT_EQ(read(k, R"({"data":[],"has_more":true,"last_id":""})"), (Read{{}, "<none>"}));
  EXPECT_EQ(read(k, R"({"data":[],"has_more":true})"), (Read{{}, "<none>"}));
  EXPECT_EQ(read(k, R"({"data":{"id":"a"}})"), (Read{{}, "<none>"}));
}

TEST(ReadModelListPage, Gemini) {
  constexpr auto k = ProviderKind::gemini;
  EXPECT_EQ(read(k, R"({"models":[
      {"name":"models/gemini-2.5-pro","displayName":"Gemini 2.5 Pro","supportedGenerationMethods":["generateContent","countTokens"]},
      {"name":"models/text-embedding-004","supportedGenerationMethods":["embedContent"]},
      {"name":"models/models/twice","supportedGenerationMethods":["generateContent"]},
      {"name":"bare","displayName":5,"supportedGenerationMethods":["generateContent"]},
      {"name":"models/no-methods"},
      {"name":"models/methods-not-array","supportedGenerationMethods":"generateContent"},
      {"name":7,"displayName":"nameless","supportedGenerationMethods":["generateContent"]}],
      "nextPageToken":"tok"})"),
            (Read{{"gemini-2.5-pro=Gemini 2.5 Pro", "twice=twice", "bare=bare", "=nameless"}, "tok"}));
  EXPECT_EQ(read(k, R"({"models":[],"nextPageToken":""})"), (Read{{}, "<none>"}));
  EXPECT_EQ(read(k, R"({"models":[],"nextPageToken":3})"), (Read{{}, "<none>"}));
}

TEST(ReadModelListPage, OllamaOpenAiAndCustom) {
  EXPECT_EQ(read(ProviderKind::ollama, R"({"models":[{"name":"llama3:8b","model":"x"},{"name":null},{}]})"),
            (Read{{"llama3:8b=llama3:8b", "=", "="}, "<none>"}));
  const char* list = R"({"data":[{"id":"gpt-4o"},{"id":"text-embedding-3-small"},{"id":"tts-1"},
                                 {"id":"o3-mini"},{"id":""},{"object":"model"}],"has_more":true,"last_id":"x"})";
  EXPECT_EQ(read(ProviderKind::openai, list), (Read{{"gpt-4o=gpt-4o", "o3-mini=o3-mini"}, "<none>"}));
  // A custom endpoint's list is taken whole (entries without an id are dropped later).
  EXPECT_EQ(read(ProviderKind::custom, list),
            (Read{{"gpt-4o=gpt-4o", "text-embedding-3-small=text-embedding-3-small", "tts-1=tts-1",
                   "o3-mini=o3-mini", "=", "="},
                  "<none>"}));
}

TEST(ReadModelListPage, WrongShapesGiveNoEntries) {
  for (auto kind : {ProviderKind::claude, ProviderKind::openai, ProviderKind::custom, ProviderKind::gemini,
                    ProviderKind::ollama}) {
    for (const char* page : {"[]", "null", "\"data\"", "42", R"({"data":null,"models":{}})", "{}"}) {
      EXPECT_EQ(read(kind, page), (Read{{}, "<none>"})) << provider_id(kind) << " " << page;
    }
  }
}

TEST(IsChatModel, OpenAiIdsAndCustomEndpoints) {
  struct Case {
    const char* id;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"gpt-4o", true},
      {"gpt-4.1-mini", true},
      {"chatgpt-4o-latest", true},
      {"o1", true},
      {"o3", true},
      {"o3-pro", true},
      {"o4-mini", true},
      {"o5x", true},
      {"o2", false},
      {"o", false},
      {"", false},
      {"GPT-4o", false},
      {"davinci-002", false},
      {"gpt-4o-audio-preview", false},
      {"gpt-4o-realtime-preview", false},
      {"gpt-4o-search-preview", false},
      {"gpt-4o-transcribe", false},
      {"gpt-4o-mini-tts", false},
      {"gpt-image-1", false},
      {"gpt-3.5-turbo-instruct", false},
      {"o1-embedding", false},
      {"gpt-whisper", false},
      {"gpt-dall-e", false},
      {"gpt-moderation", false},
      {"gpt-sora", false},
      {"gpt-4o-Audio", true},  // the word checks are case-sensitive too
  };
  for (const auto& c : cases) EXPECT_EQ(is_chat_model(ProviderKind::openai, c.id), c.kept) << c.id;
  for (const char* id : {"text-embedding-3-small", "whisper-1", "", "anything"}) {
    EXPECT_TRUE(is_chat_model(ProviderKind::custom, id)) << id;
  }
}

TEST(ModelListUrl, PerProviderWithSanitisedCursors) {
  auto url = [](ProviderKind kind, std::optional<std::string> cursor) {
    return model_list_url(ProviderConnection{"P", "http://h/base", std::nullopt, {}, {}, kind}, cursor);
  };
  EXPECT_EQ(url(ProviderKind::claude, std::nullopt), "http://h/base/v1/models?limit=1000");
  EXPECT_EQ(url(ProviderKind::claude, "model_01"), "http://h/base/v1/models?limit=1000&after_id=model_01");
  EXPECT_EQ(url(ProviderKind::gemini, std::nullopt), "http://h/base/v1beta/models?pageSize=1000");
  EXPECT_EQ(url(ProviderKind::gemini, "a b&key=x#frag/..%2F"),
            "http://h/base/v1beta/models?pageSize=1000&pageToken=abkeyxfrag..2F");
  EXPECT_EQ(url(ProviderKind::openai, "ignored"), "http://h/base/v1/models");
  EXPECT_EQ(url(ProviderKind::custom, std::nullopt), "http://h/base/models");
  EXPECT_EQ(url(ProviderKind::ollama, std::nullopt), "http://h/base/api/tags");

  EXPECT_EQ(sanitize_page_cursor("AZaz09-_.~"), "AZaz09-_.~");
  EXPECT_EQ(sanitize_page_cursor("\xC3\xA9t\xC3\xA9 +/=?\r\n"), "t");
  EXPECT_EQ(sanitize_page_cursor(""), "");
}

}  // namespace
}  // namespace vespra::providers
