#include "shell/page_build.h"

#include <brotli/decode.h>
#include <gtest/gtest.h>

namespace vespra::shell {
namespace {

TEST(PageBuild, HashSourceIsBase64OfSha256) {
  // Computed apart from the program with: printf %s TEXT | openssl dgst -sha256 -binary | base64
  EXPECT_EQ(sha256_hash_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(sha256_hash_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  EXPECT_EQ(sha256_hash_source("alert(1)").size(), 53u);
}

TEST(PageBuild, CompressedStreamDecodesToTheInput) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += static_cast<char>((i * 7919) % 251);
  for (const std::string& plain : {std::string(), std::string("x"), text}) {
    auto stream = brotli_compress(plain);
    ASSERT_TRUE(stream);
    std::string out(plain.size(), '\0');
    std::size_t size = out.size();
    ASSERT_EQ(BrotliDecoderDecompress(stream->size(), reinterpret_cast<const std::uint8_t*>(stream->data()),
                                      &size, reinterpret_cast<std::uint8_t*>(out.data())),
              BROTLI_DECODER_RESULT_SUCCESS);
    EXPECT_EQ(size, plain.size());
    EXPECT_EQ(out, plain);
  }
}

TEST(PageBuild, InlineScriptsAreTheScriptElementsWithoutSrc) {
  struct Case {
    std::string name, html;
    std::vector<std::string> scripts;
  };
  const std::vector<Case> cases = {
      {"shell: only an external module",
       "<head><script type=\"module\" crossorigin src=\"/assets/index-a1b2c3d4.js\"></script></head>",
       {}},
      {"plain", "<script>a()</script>", {"a()"}},
      {"upper case and attributes", "<SCRIPT type=\"module\">b()</SCRIPT >", {"b()"}},
      {"several, in order", "<script>1</script><p>x</p><script>2</script>", {"1", "2"}},
      {"empty script", "<script></script>", {""}},
      {"text kept exactly", "<script>\n  let s = '<b>';\r\n</script>", {"\n  let s = '<b>';\r\n"}},
      {"'>' inside a quoted attribute", "<script data-x=\"a>b\">c()</script>", {"c()"}},
      {"src in single quotes or bare", "<script src='a.js'></script><script src=b.js></script>", {}},
      {"bare src attribute", "<script async src></script>", {}},
      {"srcdoc is not src", "<script srcdoc=\"x\">d()</script>", {"d()"}},
      {"not a script tag", "<scripts>e()</scripts><noscript>f()</noscript>", {}},
      {"commented out", "<!-- <script>g()</script> --><script>h()</script>", {"h()"}},
      {"unterminated", "<script>i()", {"i()"}},
      {"end tag name must end", "<script>j('</scripts>')</script>", {"j('</scripts>')"}},
  };
  for (const auto& c : cases) EXPECT_EQ(inline_scripts(c.html), c.scripts) << c.name;
}

}  // namespace
}  // namespace vespra::shell
