#pragma once

// Minisign public keys and signatures, and their verification.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "tavro/runtime/error.hpp"

namespace tavro::runtime::updater::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

enum class SignatureKind {
    legacy,     // "Ed": over the bytes themselves
    prehashed,  // "ED": over their BLAKE2b-512 digest
};

struct Signature {
    SignatureKind kind = SignatureKind::prehashed;
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// The texts of a public-key file and of a signature file.
Result<PublicKey> parse_public_key(std::string_view file_text);
Result<Signature> parse_signature(std::string_view file_text);

// Standard base64 (RFC 4648, with padding) of a whole file.
Result<std::string> decode_base64(std::string_view text);

// The key identifiers match, the signature covers the data, and the global
// signature covers the signature and the trusted comment.
Result<void> verify(std::span<const std::uint8_t> data, const PublicKey& key, const Signature& signature);

// The same for data known by its BLAKE2b-512 digest: a signature of the
// pre-hashed kind is checked against the digest; one of the legacy kind,
// which covers the bytes themselves, against the file mapped into memory.
Result<void> verify_file(const std::filesystem::path& file, std::span<const std::uint8_t, 64> blake2b_digest,
                         const PublicKey& key, const Signature& signature);

// Every tab-separated field of the trusted comment that begins "version:"
// must name the expected version.
Result<void> check_signed_version(std::string_view trusted_comment, std::string_view version);

// All of it: key and signature as base64 of their files, then the version rule.
Result<void> verify_update(std::span<const std::uint8_t> data, std::string_view public_key_base64,
                           std::string_view signature_base64, std::string_view version);
Result<void> verify_update_file(const std::filesystem::path& file, std::span<const std::uint8_t, 64> blake2b_digest,
                                std::string_view public_key_base64, std::string_view signature_base64,
                                std::string_view version);

}  // namespace tavro::runtime::updater::minisign
