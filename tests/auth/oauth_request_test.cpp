/*
 * Pins the exact text of what sign-in sends and the reading of the token answer, without any
 * network. The challenge, the authorize URL and the token request are compared as whole strings,
 * so a change in order or escaping fails here.
 */
#include "auth/oauth_request.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vespra::auth {
namespace {

TEST(OAuthRequest, ChallengeIsS256OfTheVerifier) {
  // RFC 7636, Appendix B.
  EXPECT_EQ(code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(OAuthRequest, RandomTokensAre43Base64UrlCharactersAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    // 43 characters is the length of 32 bytes in base64url without padding: 256 bits at 6 bits a
    // character, rounded up.
    auto token = random_token();
    ASSERT_TRUE(token) << token.error();
    EXPECT_EQ(token->size(), 43u);
    EXPECT_EQ(token->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    seen.insert(*token);
  }
  EXPECT_EQ(seen.size(), 50u);
}

// Values are form-encoded: the spaces in the scope become "+", "~" becomes "%7E", and "-" and "_"
// stay.
TEST(OAuthRequest, AuthorizeUrlHasTheSevenPairsInOrder) {
  EXPECT_EQ(authorize_url("https://core.example", redirect_uri(49152), "st~ate", "chal-lenge_"),
            "https://core.example/oauth/authorize?response_type=code&client_id=yxffqg-gxprlc"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A49152%2Fcallback&scope=openid+profile+email"
            "&state=st%7Eate&code_challenge=chal-lenge_&code_challenge_method=S256");
}

// The verifier holds the edge cases of form encoding: "*", ".", "-" and "_" stay, the space
// becomes "+", and the two UTF-8 bytes of the last letter are escaped one by one.
TEST(OAuthRequest, TokenRequestHasTheFiveFieldsInOrder) {
  const auto request = token_request("https://core.example", "c+1/x=", redirect_uri(80), "v*.-_~ \xC3\xA4");
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url, "https://core.example/oauth/token");
  EXPECT_EQ(request.headers, (http::Headers{{"content-type", "application/x-www-form-urlencoded"}}));
  EXPECT_EQ(request.body,
            "grant_type=authorization_code&client_id=yxffqg-gxprlc&code=c%2B1%2Fx%3D"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A80%2Fcallback&code_verifier=v*.-_%7E+%C3%A4");
}

TEST(OAuthRequest, TokenAnswerIsReadStrictly) {
  auto ok =
      read_oauth_tokens(R"({"access_token":"a","refresh_token":"r","token_type":"Bearer","expires_in":900})");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->access_token, "a");
  EXPECT_EQ(ok->refresh_token, "r");
  // Both tokens are required. An answer with only an access token is refused as a whole.
  EXPECT_EQ(read_oauth_tokens(R"({"access_token":"a"})"),
            std::unexpected("error decoding response body: missing field `refresh_token`"));
  // A repeated key is refused rather than resolved to its first or last value.
  EXPECT_EQ(read_oauth_tokens(R"({"access_token":"a","refresh_token":"r","access_token":"b"})"),
            std::unexpected("error decoding response body: a key occurs twice in one object"));
}

}  // namespace
}  // namespace vespra::auth
