#pragma once

// Key pairs and signatures made at test time by the minisign program itself.

#include <filesystem>
#include <string>
#include <string_view>

namespace tavro::updater_test {

std::string base64(std::string_view bytes);

class MinisignKey {
public:
    // A new unencrypted key pair in that folder under the given name.
    MinisignKey(const std::filesystem::path& folder, std::string_view name);

    // Base64 of the public-key file, as the updater's settings hold it.
    [[nodiscard]] std::string public_key_base64() const;

    // Signs a file and gives the signature file's text; legacy signs the
    // bytes themselves instead of their digest.
    [[nodiscard]] std::string sign(const std::filesystem::path& file, std::string_view trusted_comment,
                                   bool legacy = false) const;

private:
    std::filesystem::path public_key_;
    std::filesystem::path secret_key_;
};

}  // namespace tavro::updater_test
