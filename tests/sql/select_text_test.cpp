#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "platform/json.h"
#include "plugins/sql/connection.h"
#include "sql/sql_test_support.h"

namespace vespra::sql {
namespace {

// The rows a packed answer stands for, as select builds them.
OrderedJson unpack(const PackedRows& packed) {
  const OrderedJson header = OrderedJson::parse(packed.header);
  std::string_view texts = packed.texts;
  std::size_t k = 0;
  OrderedJson rows = OrderedJson::array();
  for (const auto& cells : header["rows"]) {
    OrderedJson row = OrderedJson::object();
    for (std::size_t c = 0; c < cells.size(); ++c) {
      OrderedJson cell = cells[c];
      if (cell == "") {
        const std::size_t n = header["lengths"][k++];
        cell = std::string(texts.substr(0, n));
        texts.remove_prefix(n);
      }
      row[header["columns"][c].get<std::string>()] = cell;
    }
    rows.push_back(row);
  }
  EXPECT_EQ(k, header["lengths"].size());
  EXPECT_TRUE(texts.empty()) << "texts left over";
  return rows;
}

bool all_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Rows written straight to text must read exactly like the same rows built as JSON values; so
// must the same rows packed with their texts apart.
TEST(SelectText, MatchesTheRowsBuiltAsValues) {
  test::TempDir dir;
  auto conn = Connection::open(dir.path() / "t.db");
  ASSERT_TRUE(conn) << conn.error();
  conn->exec("CREATE TABLE t (a, b, c, d, e)");
  const std::vector<std::string> texts = {
      "plain", "quote \" back \\ slash", "tab\tline\nfeed\r\b\f", std::string("nul\0in", 6), "\x01\x1f ctl",
      "héllo 日本 😀", "cut \xE2\x82", "lone \xED\xA0\x80 surrogate", "\xC0\xAF overlong", "",
  };
  for (const auto& t : texts)
    conn->execute("INSERT INTO t VALUES (?, ?, ?, ?, x'00ff10')",
                  Json::array({t, 9007199254740993LL, 1.0 / 3.0, nullptr}));
  conn->execute("INSERT INTO t VALUES (-5, 1e300, 0.1, 2.5, NULL)");
  conn->execute("INSERT INTO t VALUES (?, ?, ?, '', '')",
                Json::array({std::string(1 << 20, 'x') + "é", INT64_MAX, INT64_MIN}));
  const OrderedJson built = conn->select("SELECT * FROM t");
  const std::string text = conn->select_text("SELECT * FROM t");
  EXPECT_EQ(dump_json(OrderedJson::parse(text)), dump_json(built));
  // The web view takes ASCII text as it is; other characters are escaped.
  EXPECT_TRUE(
      std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  EXPECT_NE(text.find(R"(h\u00e9llo \u65e5\u672c \ud83d\ude00)"), std::string::npos);
  EXPECT_EQ(conn->select_text("SELECT * FROM t WHERE 0"), "[]");

  const PackedRows packed = conn->select_packed("SELECT * FROM t");
  EXPECT_EQ(dump_json(unpack(packed)), dump_json(built));
  EXPECT_TRUE(all_ascii(packed.header) && all_ascii(packed.texts));
  EXPECT_NE(packed.header.find(R"(h\u00e9llo \u65e5\u672c \ud83d\ude00)"), std::string::npos);
  EXPECT_NE(packed.texts.find("quote \" back \\ slash"), std::string::npos);  // as it is, not escaped
  EXPECT_EQ(conn->select_packed("SELECT * FROM t WHERE 0").header, R"({"columns":["a","b","c","d","e"],"rows":[],"lengths":[]})");
}

}  // namespace
}  // namespace vespra::sql
