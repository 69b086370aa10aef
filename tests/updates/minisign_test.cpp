// Signatures made by the minisign program itself, checked by the updater's verification.
#include "updates/minisign.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/release_files.h"
#include "support/temp_dir.h"

namespace vespra::updates {
namespace {

using testing::base64;

// The signature file's lines, from the base64 form and back.
std::vector<std::string> lines_of(const std::string& signature_b64) {
  // Decoded bytes are fewer than their base64 characters, so the encoded size is room enough. The
  // resize below cuts the unused tail, which would otherwise stay as zero bytes.
  std::string file(signature_b64.size(), '\0');
  size_t length = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(file.data()), file.size(), signature_b64.data(),
                    signature_b64.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
  file.resize(length);
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A line counts only when a newline ends it; text after the last newline is dropped.
  for (std::size_t nl; (nl = file.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(file.substr(start, nl - start));
  return lines;
}

// Puts back the newline that lines_of() took from each line, so after a round trip the line a test
// edited is the only difference.
std::string join(const std::vector<std::string>& lines) {
  std::string file;
  for (const auto& l : lines) file += l + "\n";
  return base64(file);
}

// Two key pairs share one directory: check() verifies against key_, while other_ makes signatures
// that key must refuse. The signing program reads artefact.gz and the verification reads data_, so
// both have to hold the same bytes.
class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = testing::make_minisign_key(dir_.path(), "release");
    other_ = testing::make_minisign_key(dir_.path(), "other");
    testing::write_file(dir_ / "artefact.gz", data_);
  }

  // "verified" or the failure's sentence.
  std::string check(const std::string& signature, std::string_view data) {
    // Failures from parsing the signature and from verifying it both return as a sentence, so a
    // test sees the text without learning which step refused. A public key that doesn't parse is a
    // broken fixture and fails the test itself.
    auto key = parse_public_key(key_.pubkey);
    EXPECT_TRUE(key);
    auto parsed = parse_signature(signature);
    if (!parsed) return sentence(parsed.error());
    auto verified = verify(*key, *parsed, data);
    return verified ? "verified" : sentence(verified.error());
  }

  testing::TempDir dir_;
  testing::MinisignKey key_, other_;
  // The explicit length carries the string past its NUL; built from the literal alone it would
  // stop there, and binary content would go untested.
  std::string data_ = std::string("\x1f\x8b release bytes \0 with a NUL", 28);
};

TEST_F(MinisignTest, HashedAndLegacySignaturesVerify) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "hashed");
    auto signature = testing::minisign_sign(key_, dir_ / "artefact.gz", legacy);
    auto parsed = parse_signature(signature);
    ASSERT_TRUE(parsed);
    // The flag has to follow the way the file was signed, since a hashed signature covers a
    // BLAKE2b digest and a legacy one the file's own bytes.
    EXPECT_EQ(parsed->hashed, !legacy);
    EXPECT_EQ(check(signature, data_), "verified");
  }
}

TEST_F(MinisignTest, AnotherKeyIsRefusedByItsId) {
  auto signature = testing::minisign_sign(other_, dir_ / "artefact.gz");
  EXPECT_EQ(check(signature, data_), "The update is signed with another key; nothing was installed.");
}

TEST_F(MinisignTest, AKeyWithTheRightIdButOtherBytesDoesNotVerify) {
  auto signature = testing::minisign_sign(other_, dir_ / "artefact.gz");
  auto key = *parse_public_key(key_.pubkey);
  // Borrowing the other key's id gets past the id comparison that decides the previous test, so
  // only the signature check itself is left to refuse.
  key.key_id = parse_public_key(other_.pubkey)->key_id;
  auto result = verify(key, *parse_signature(signature), data_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, UpdateError::Kind::bad_signature);
}

TEST_F(MinisignTest, OneChangedByteAnywhereIsRefused) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "hashed");
    const auto signature = testing::minisign_sign(key_, dir_ / "artefact.gz", legacy);
    const auto lines = lines_of(signature);
    ASSERT_EQ(lines.size(), 4u);

    const std::string refused = "The update's signature doesn't verify; nothing was installed.";
    std::string changed_data = data_;
    changed_data[5] ^= 1;
    EXPECT_EQ(check(signature, changed_data), refused) << "file";

    // One bit of the signature itself (its last bytes, past the algorithm and key id).
    auto changed_sig = lines;
    // Four base64 characters make three bytes, so character 40 begins decoded byte 30, beyond the
    // 2 algorithm and 8 key id bytes. The id still matches and the line still decodes. Choosing
    // between A and B guarantees a real change.
    changed_sig[1][40] = changed_sig[1][40] == 'A' ? 'B' : 'A';
    EXPECT_EQ(check(join(changed_sig), data_), refused) << "signature";

    auto changed_comment = lines;
    // The file's signature still matches here; the refusal comes from the global signature, which
    // covers the trusted comment too.
    changed_comment[2] += "x";
    EXPECT_EQ(check(join(changed_comment), data_), refused) << "trusted comment";

    auto changed_global = lines;
    changed_global[3][10] = changed_global[3][10] == 'A' ? 'B' : 'A';
    EXPECT_EQ(check(join(changed_global), data_), refused) << "global signature";

    auto untrusted = lines;
    untrusted[0] = "untrusted comment: anything at all";
    EXPECT_EQ(check(join(untrusted), data_), "verified") << "the untrusted comment is not signed";
  }
}

TEST_F(MinisignTest, UnreadableSignaturesAreRefusedWithTheirSentence) {
  const auto signature = testing::minisign_sign(key_, dir_ / "artefact.gz");
  const auto lines = lines_of(signature);
  auto no_trusted_prefix = lines;
  no_trusted_prefix[2] = no_trusted_prefix[2].substr(1);
  auto other_algorithm = lines;
  // 2 + 72 = 74 bytes is the proper length (2 algorithm, 8 key id, 64 signature), so the unknown
  // algorithm is the only thing wrong with this line.
  other_algorithm[1] = base64("Xy" + std::string(72, 'a'));
  const std::string cases[] = {
      signature.substr(0, signature.size() / 2),  // truncated
      signature.substr(0, signature.size() - 4),  // one base64 group short
      "not base64 at all!",
      "",
      join({lines[0], lines[1], lines[2]}),
      join(no_trusted_prefix),
      join(other_algorithm),
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    auto parsed = parse_signature(text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(sentence(parsed.error()), "The update's signature doesn't verify; nothing was installed.");
  }
}

TEST_F(MinisignTest, PublicKeyParsing) {
  auto key = parse_public_key(key_.pubkey);
  ASSERT_TRUE(key);
  // The key file's comment line names the key id as a little-endian number in hexadecimal.
  std::uint64_t id = 0;
  // Starts at byte 7 so that it ends up on top: bytes 01 02 followed by six zeros give 0x201. {:X}
  // below adds no leading zeros.
  for (int i = 7; i >= 0; --i) id = id << 8 | key->key_id[i];
  const auto file = testing::read_file(dir_ / "release.pub");
  EXPECT_EQ(file.substr(0, file.find('\n')), fmt::format("untrusted comment: minisign public key {:X}", id));

  // The accepted form is base64 of the whole two-line key file, so the bare second line is
  // refused. A key line decodes to 2 + 8 + 32 = 42 bytes: "Ed" with 39 more is one short, and "ED"
  // with 40 has the right length but another algorithm.
  const auto second_line = file.substr(file.find('\n') + 1);
  for (const std::string& bad : {std::string(""), std::string("%%%"), base64("one line only"),
                                 base64("untrusted comment: x\n" + base64("Ed" + std::string(39, 'k'))),
                                 base64("untrusted comment: x\n" + base64("ED" + std::string(40, 'k'))),
                                 base64("untrusted comment: x\nnot base64\n"), second_line}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_public_key(bad));
  }
}

}  // namespace
}  // namespace vespra::updates
