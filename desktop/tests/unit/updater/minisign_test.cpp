/*
 * Checks the updater's minisign verification against signatures that the real minisign program
 * makes at test time. Each test gets fresh key pairs and an installer file from the fixture, and
 * signs the file with the pre-hashed or the legacy kind. It then passes the base64 of the
 * signature text to verify_update, along with the base64 public key and the offered version.
 * Further cases cover wrong keys, changed bytes or trusted comments, broken base64, swapped or
 * truncated texts, the version field in the trusted comment, and the file-based
 * verify_update_file.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include "minisign_tool.hpp"
#include "tavro/runtime/updater/minisign.hpp"
#include "test_support.hpp"

namespace {

using namespace tavro::runtime::updater;
using namespace tavro::updater_test;

// Fresh key pairs and a signed file for every test.
class MinisignTest : public ::testing::Test {
protected:
    // Declared before the keys and the file path, because members are initialised in declaration
    // order and all of them need dir's path; with two keys, a signature made by other_key can be
    // checked against key.
    TempDir dir;
    MinisignKey key{dir.path(), "key"};
    MinisignKey other_key{dir.path(), "other"};
    std::filesystem::path file = dir.path() / "installer.exe";

    // Written before each test; ChangedFileFails alters it and restores it inside its own loop.
    void SetUp() override { write_text(file, "MZ installer bytes\n"); }

    // Takes the signature text as minisign writes it and encodes it to base64, as verify_update
    // expects; the default offer 0.2.0 is either absent from most tests' trusted comments or
    // matches them.
    tavro::runtime::Result<void> verify_with(const std::string& signature_text,
                                             std::string_view version = "0.2.0") const {
        return minisign::verify_update(read_bytes(file), key.public_key_base64(), base64(signature_text), version);
    }
};

TEST_F(MinisignTest, PrehashedSignatureVerifies) {
    const auto signature = key.sign(file, "timestamp:1\tfile:installer.exe");
    // Guards the test's premise: the default sign call must give a pre-hashed signature, or this
    // test would only repeat the legacy one.
    ASSERT_EQ(minisign::parse_signature(signature)->kind, minisign::SignatureKind::prehashed);
    const auto verified = verify_with(signature);
    EXPECT_TRUE(verified.has_value()) << verified.error().message;
}

TEST_F(MinisignTest, LegacySignatureVerifies) {
    const auto signature = key.sign(file, "timestamp:1", /*legacy=*/true);
    ASSERT_EQ(minisign::parse_signature(signature)->kind, minisign::SignatureKind::legacy);
    const auto verified = verify_with(signature);
    EXPECT_TRUE(verified.has_value()) << verified.error().message;
}

TEST_F(MinisignTest, PublicKeyCarriesItsIdentifier) {
    const auto key_text = minisign::decode_base64(key.public_key_base64());
    ASSERT_TRUE(key_text.has_value());
    const auto parsed = minisign::parse_public_key(*key_text);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    // The public key and a signature from the same pair must carry the same key identifier.
    EXPECT_EQ(parsed->key_id, minisign::parse_signature(key.sign(file, "t"))->key_id);
    // Base64 turns each 3 bytes into 4 characters, so 152 characters are 38 groups, which means a
    // public-key file of 112 to 114 bytes.
    EXPECT_EQ(key.public_key_base64().size(), 152u);
}

TEST_F(MinisignTest, SignatureOfAnotherKeyFails) {
    for (const bool legacy : {false, true}) {
        // Both kinds of signature must be refused, with a message that names another key.
        const auto verified = verify_with(other_key.sign(file, "timestamp:1", legacy));
        ASSERT_FALSE(verified.has_value());
        EXPECT_NE(verified.error().message.find("another key"), std::string::npos) << verified.error().message;
    }
}

TEST_F(MinisignTest, ChangedFileFails) {
    for (const bool legacy : {false, true}) {
        const auto signature = key.sign(file, "timestamp:1", legacy);
        // A single extra byte after signing must fail; the original text is written back so the
        // next pass signs the same bytes as this one.
        write_text(file, "MZ installer bytes!\n");
        EXPECT_FALSE(verify_with(signature).has_value());
        write_text(file, "MZ installer bytes\n");
    }
}

TEST_F(MinisignTest, ChangedTrustedCommentFails) {
    auto signature = key.sign(file, "timestamp:1\tversion:0.2.0");
    const auto at = signature.find("version:0.2.0");
    ASSERT_NE(at, std::string::npos);
    // 13 is the length of "version:0.2.0", so only the version is swapped; the offer is 0.3.0, so
    // the version check alone would pass and the failure has to come from the signed trusted
    // comment.
    signature.replace(at, 13, "version:0.3.0");
    const auto verified = verify_with(signature, "0.3.0");
    ASSERT_FALSE(verified.has_value());
    EXPECT_NE(verified.error().message.find("trusted comment"), std::string::npos);
}

TEST_F(MinisignTest, SignedVersionMustMatchTheOffer) {
    // The signed version has a leading v, which the check accepts against the offer 0.2.0; a
    // different patch number or build metadata such as +1 is refused.
    const auto signature = key.sign(file, "timestamp:1\tversion:v0.2.0");
    EXPECT_TRUE(verify_with(signature, "0.2.0").has_value());
    EXPECT_FALSE(verify_with(signature, "0.2.1").has_value());
    EXPECT_FALSE(verify_with(signature, "0.2.0+1").has_value());
}

TEST_F(MinisignTest, BrokenBase64Fails) {
    const auto signature = base64(key.sign(file, "t"));
    const auto data = read_bytes(file);
    // Dropping the first character, or putting a character outside the alphabet in front, breaks
    // the signature's base64; the last two calls break the public key instead, by truncating it
    // and by passing plain text.
    EXPECT_FALSE(minisign::verify_update(data, key.public_key_base64(), signature.substr(1), "0.2.0").has_value());
    EXPECT_FALSE(minisign::verify_update(data, key.public_key_base64(), "!" + signature, "0.2.0").has_value());
    EXPECT_FALSE(minisign::verify_update(data, key.public_key_base64().substr(0, 100), signature, "0.2.0").has_value());
    EXPECT_FALSE(minisign::verify_update(data, "not base64", signature, "0.2.0").has_value());
}

TEST_F(MinisignTest, IncompleteOrForeignTextsFail) {
    const auto signature = key.sign(file, "t");
    // Searching back from size - 2 skips the final newline, so lines_end is the newline that ends
    // the next-to-last line, and the prefix keeps every line but the last.
    const auto lines_end = signature.rfind('\n', signature.size() - 2);
    EXPECT_FALSE(verify_with(signature.substr(0, lines_end + 1)).has_value());  // global signature missing
    EXPECT_FALSE(verify_with("trusted comment: x\n" + signature).has_value());  // no untrusted comment first
    // The public key where the signature belongs.
    EXPECT_FALSE(minisign::parse_signature(*minisign::decode_base64(key.public_key_base64())).has_value());
    // A signature where the key belongs.
    EXPECT_FALSE(minisign::parse_public_key(signature).has_value());
}

struct VersionFieldCase {
    const char* comment;
    const char* version;
    bool accepted;
};

// The comments are tab-separated fields; the cases expect a comment with no version field to be
// accepted, every version field to equal the offer after an optional leading v, pre-release or
// build suffixes, an empty value or a second differing field to be refused, and a field named "my
// version" not to count.
TEST(SignedVersion, IsCheckedInEveryVersionField) {
    const VersionFieldCase cases[] = {
        {"timestamp:1700000000\tfile:setup.exe", "0.2.0", true},
        {"", "0.2.0", true},
        {"version:0.2.0", "0.2.0", true},
        {"file:a\tversion:v0.2.0\tx", "0.2.0", true},
        {"version:0.2.1", "0.2.0", false},
        {"version:0.2.0-rc.1", "0.2.0", false},
        {"version:0.2.0+5", "0.2.0", false},
        {"version:0.2.0\tversion:0.3.0", "0.2.0", false},
        {"version:", "0.2.0", false},
        {"version:nightly", "nightly", true},
        {"version:nightly", "nightly2", false},
        {"my version:0.9.0", "0.2.0", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(minisign::check_signed_version(c.comment, c.version).has_value(), c.accepted) << c.comment;
    }
}

}  // namespace

namespace {

// A downloaded file is verified by its streamed digest when the signature is
// of the pre-hashed kind and by its bytes, read from the file, when it is of
// the legacy kind.
TEST_F(MinisignTest, DownloadedFileIsVerifiedByItsKindOfSignature) {
    // Computes a 64-byte unkeyed BLAKE2b digest with libsodium's crypto_generichash, the kind of
    // digest verify_update_file receives for a pre-hashed signature.
    const auto file_digest = [](const std::filesystem::path& path) {
        const auto bytes = read_bytes(path);
        std::array<std::uint8_t, 64> digest{};
        crypto_generichash(digest.data(), digest.size(), bytes.data(), bytes.size(), nullptr, 0);
        return digest;
    };
    const auto good_digest = file_digest(file);
    auto wrong_digest = good_digest;
    // Flipping the lowest bit of the first byte gives a digest that differs from the good one in
    // exactly one bit.
    wrong_digest[0] ^= 1;
    const auto prehashed = base64(key.sign(file, "timestamp:1"));
    const auto legacy = base64(key.sign(file, "timestamp:1", /*legacy=*/true));
    const auto changed = dir.path() / "changed.exe";
    write_text(changed, "MZ installer bytes, changed\n");

    struct Case {
        const char* what;
        const std::filesystem::path& path;
        const std::array<std::uint8_t, 64>& digest;
        const std::string& signature;
        bool verifies;
    };
    // The legacy rows pair each file with a digest that should not decide the result: the wrong
    // digest still verifies because the legacy kind reads the bytes from the path, and the
    // original file's good digest does not let the changed file pass.
    const Case cases[] = {
        {"pre-hashed, its digest", file, good_digest, prehashed, true},
        {"pre-hashed, another digest", file, wrong_digest, prehashed, false},
        {"legacy, its bytes", file, wrong_digest, legacy, true},
        {"legacy, other bytes", changed, good_digest, legacy, false},
    };
    for (const auto& c : cases) {
        const auto verified =
            minisign::verify_update_file(c.path, c.digest, key.public_key_base64(), c.signature, "0.2.0");
        EXPECT_EQ(verified.has_value(), c.verifies) << c.what;
    }
}

}  // namespace
