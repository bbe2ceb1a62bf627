/*
 * Verifies minisign signatures on update files with libsodium's Ed25519 and BLAKE2b. The key and
 * signature arrive as base64 of whole minisign files. read_key_and_signature decodes them, and
 * parse_public_key and parse_signature split them into lines and fixed-size fields. verify_signed
 * then checks the key identifier, the file signature and the global signature over the trusted
 * comment, after which check_signed_version compares the version named in that comment. Prehashed
 * signatures are checked against a BLAKE2b digest of the data, legacy ones against the bytes
 * themselves.
 */
#include "tavro/runtime/updater/minisign.hpp"

#include <algorithm>
#include <vector>

#include <sodium.h>

#include "tavro/runtime/semver.hpp"
#include "tavro/runtime/updater/manifest.hpp"
#include "tavro/runtime/updater/mapped_file.hpp"

namespace tavro::runtime::updater::minisign {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";
// Decoded key line: two algorithm bytes, an eight-byte key identifier, then the 32-byte key, read
// by take<8> at offset 2 and take<32> at offset 10.
constexpr std::size_t key_line_size = 2 + 8 + 32;
// Same layout with a 64-byte signature in place of the key, giving 74 bytes.
constexpr std::size_t signature_line_size = 2 + 8 + 64;

Error failure(std::string message) { return Error{ErrorCode::minisign, std::move(message)}; }

// Splits on \n and drops one trailing \r per line. A final newline adds no empty line, so
// "a\r\nb\n" gives a and b, but empty lines in between are kept.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view space = " \t\r\n";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    // Example: "  ab \n" gives ab, and text of only spaces gives empty text.
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

Result<std::vector<std::uint8_t>> decode_bytes(std::string_view text, std::string_view what) {
    text = trim(text);
    // Makes room for the largest decode of the text plus slack; for example, 56 characters allow
    // 45 bytes.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // Fails unless the whole trimmed text is consumed, so anything after valid base64 is rejected.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::unexpected(failure(std::string(what) + " is not valid base64"));
    }
    bytes.resize(length);
    return bytes;
}

bool sodium_ready() { return sodium_init() >= 0; }

// offset + N must fit in bytes; parse_public_key and parse_signature check sizes before calling.
template <std::size_t N>
std::array<std::uint8_t, N> take(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::array<std::uint8_t, N> out{};
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), N, out.begin());
    return out;
}

// Needs at least two bytes; every caller checks the length first.
bool starts_with_algorithm(const std::vector<std::uint8_t>& bytes, std::string_view algorithm) {
    return bytes[0] == static_cast<std::uint8_t>(algorithm[0]) && bytes[1] == static_cast<std::uint8_t>(algorithm[1]);
}

bool verify_ed25519(const std::array<std::uint8_t, 64>& signature, std::span<const std::uint8_t> message,
                    const PublicKey& key) {
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.key.data()) == 0;
}

// The key identifiers match, the signature line covers the signed message
// (the digest or the bytes, by the signature's kind), and the global
// signature covers the signature and the trusted comment.
Result<void> verify_signed(std::span<const std::uint8_t> message, const PublicKey& key, const Signature& signature) {
    // The key identifier is compared first, so a signature from another key is reported as such
    // rather than as a mismatch.
    if (signature.key_id != key.key_id) {
        return std::unexpected(failure("the signature was made with another key than the configured one"));
    }
    if (!verify_ed25519(signature.signature, message, key)) {
        return std::unexpected(failure("the signature does not match the file"));
    }
    // The global signature covers the 64 signature bytes followed by the trusted comment text
    // after its prefix.
    std::vector<std::uint8_t> signed_comment(signature.signature.begin(), signature.signature.end());
    signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (!verify_ed25519(signature.global_signature, signed_comment, key)) {
        return std::unexpected(failure("the trusted comment does not match its signature"));
    }
    return {};
}

// Compares as semantic versions when both parse, ignoring leading v, so v1.2.0 matches 1.2.0.
// Otherwise the raw texts must be equal.
bool same_version(std::string_view signed_text, std::string_view version) {
    const auto a = semver::Version::parse(without_leading_v(signed_text));
    const auto b = semver::Version::parse(without_leading_v(version));
    if (a && b) return *a == *b;
    return signed_text == version;
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
    auto bytes = decode_bytes(text, "the text");
    if (!bytes) return std::unexpected(bytes.error());
    return std::string(bytes->begin(), bytes->end());
}

Result<PublicKey> parse_public_key(std::string_view file_text) {
    const auto lines = lines_of(file_text);
    // Needs the comment line and the key line; any lines after the second are ignored.
    if (lines.size() < 2) return std::unexpected(failure("the public key is incomplete"));
    if (!lines[0].starts_with(untrusted_prefix)) {
        return std::unexpected(failure("the public key does not begin with an untrusted comment"));
    }
    auto bytes = decode_bytes(lines[1], "the public key");
    if (!bytes) return std::unexpected(bytes.error());
    if (bytes->size() != key_line_size || !starts_with_algorithm(*bytes, "Ed")) {
        return std::unexpected(failure("the public key is not an Ed25519 minisign key"));
    }
    return PublicKey{take<8>(*bytes, 2), take<32>(*bytes, 10)};
}

Result<Signature> parse_signature(std::string_view file_text) {
    const auto lines = lines_of(file_text);
    if (lines.size() < 4) return std::unexpected(failure("the signature is incomplete"));
    if (!lines[0].starts_with(untrusted_prefix)) {
        return std::unexpected(failure("the signature does not begin with an untrusted comment"));
    }
    auto line = decode_bytes(lines[1], "the signature");
    if (!line) return std::unexpected(line.error());
    if (line->size() != signature_line_size) return std::unexpected(failure("the signature has the wrong length"));
    Signature signature;
    // ED marks a prehashed signature and Ed a legacy one; the comparison is case-sensitive.
    if (starts_with_algorithm(*line, "ED")) {
        signature.kind = SignatureKind::prehashed;
    } else if (starts_with_algorithm(*line, "Ed")) {
        signature.kind = SignatureKind::legacy;
    } else {
        return std::unexpected(failure("the signature algorithm is not supported"));
    }
    signature.key_id = take<8>(*line, 2);
    signature.signature = take<64>(*line, 10);
    if (!lines[2].starts_with(trusted_prefix)) {
        return std::unexpected(failure("the signature has no trusted comment"));
    }
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    auto global = decode_bytes(lines[3], "the global signature");
    if (!global) return std::unexpected(global.error());
    if (global->size() != 64) return std::unexpected(failure("the global signature has the wrong length"));
    signature.global_signature = take<64>(*global, 0);
    return signature;
}

Result<void> verify(std::span<const std::uint8_t> data, const PublicKey& key, const Signature& signature) {
    if (!sodium_ready()) return std::unexpected(failure("the cryptography library could not be initialised"));
    if (signature.kind == SignatureKind::legacy) return verify_signed(data, key, signature);
    // crypto_generichash_BYTES_MAX is 64, so this is an unkeyed 64-byte BLAKE2b digest.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    return verify_signed(digest, key, signature);
}

Result<void> verify_file(const std::filesystem::path& file, std::span<const std::uint8_t, 64> blake2b_digest,
                         const PublicKey& key, const Signature& signature) {
    if (!sodium_ready()) return std::unexpected(failure("the cryptography library could not be initialised"));
    // A prehashed signature is checked against the caller's digest, and the file is not read; only
    // legacy signatures map the file.
    if (signature.kind == SignatureKind::prehashed) return verify_signed(blake2b_digest, key, signature);
    auto mapped = MappedFile::open(file);
    if (!mapped) return std::unexpected(mapped.error());
    return verify_signed(mapped->bytes(), key, signature);
}

Result<void> check_signed_version(std::string_view trusted_comment, std::string_view version) {
    constexpr std::string_view field_name = "version:";
    // Walks the tab-separated fields. Every field starting with version: must name the expected
    // version, and a comment with no such field passes. Example: timestamp:1\tversion:v1.2.0
    // passes for 1.2.0.
    while (true) {
        const std::size_t tab = std::min(trusted_comment.find('\t'), trusted_comment.size());
        const std::string_view field = trusted_comment.substr(0, tab);
        if (field.starts_with(field_name) && !same_version(field.substr(field_name.size()), version)) {
            return std::unexpected(failure("the signature names version " +
                                           std::string(field.substr(field_name.size())) + ", not " +
                                           std::string(version)));
        }
        if (tab == trusted_comment.size()) return {};
        trusted_comment.remove_prefix(tab + 1);
    }
}

namespace {

struct KeyAndSignature {
    PublicKey key;
    Signature signature;
};

// Each input is base64 of a whole minisign file, decoded once here and then again line by line. A
// failed outer decode gets a message naming the key or the signature.
Result<KeyAndSignature> read_key_and_signature(std::string_view public_key_base64, std::string_view signature_base64) {
    auto key_text = decode_base64(public_key_base64);
    if (!key_text) return std::unexpected(failure("the public key is not valid base64"));
    auto key = parse_public_key(*key_text);
    if (!key) return std::unexpected(key.error());
    auto signature_text = decode_base64(signature_base64);
    if (!signature_text) return std::unexpected(failure("the signature is not valid base64"));
    auto signature = parse_signature(*signature_text);
    if (!signature) return std::unexpected(signature.error());
    return KeyAndSignature{*key, std::move(*signature)};
}

}  // namespace

Result<void> verify_update(std::span<const std::uint8_t> data, std::string_view public_key_base64,
                           std::string_view signature_base64, std::string_view version) {
    auto read = read_key_and_signature(public_key_base64, signature_base64);
    if (!read) return std::unexpected(read.error());
    // The trusted comment's version is checked only after both signatures hold, so the compared
    // text is signed.
    if (auto verified = verify(data, read->key, read->signature); !verified) return verified;
    return check_signed_version(read->signature.trusted_comment, version);
}

Result<void> verify_update_file(const std::filesystem::path& file, std::span<const std::uint8_t, 64> blake2b_digest,
                                std::string_view public_key_base64, std::string_view signature_base64,
                                std::string_view version) {
    auto read = read_key_and_signature(public_key_base64, signature_base64);
    if (!read) return std::unexpected(read.error());
    if (auto verified = verify_file(file, blake2b_digest, read->key, read->signature); !verified) return verified;
    return check_signed_version(read->signature.trusted_comment, version);
}

}  // namespace tavro::runtime::updater::minisign
