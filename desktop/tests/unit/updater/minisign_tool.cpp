/*
 * Runs the minisign program to make key pairs and signatures in a folder, then reads the files it
 * writes back as text; base64 encodes such text in the form the updater's settings and signature
 * inputs take.
 */
#include "minisign_tool.hpp"

#include <stdexcept>
#include <vector>

#include <sodium.h>

#include "test_support.hpp"

namespace tavro::updater_test {

std::string base64(std::string_view bytes) {
    // sodium_base64_ENCODED_LEN counts a terminating zero, so 3 input bytes give a 5-byte buffer
    // holding 4 characters.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating zero
    return text;
}

MinisignKey::MinisignKey(const std::filesystem::path& folder, std::string_view name)
    : public_key_(folder / (std::string(name) + ".pub")), secret_key_(folder / (std::string(name) + ".key")) {
    // A nonzero exit status throws, so a fixture holding a MinisignKey fails while it is being
    // built rather than later, when it signs with missing key files.
    if (run_program({"minisign", "-G", "-W", "-f", "-p", public_key_.string(), "-s", secret_key_.string()}) != 0) {
        throw std::runtime_error("minisign could not make a key pair");
    }
}

std::string MinisignKey::public_key_base64() const { return base64(read_text(public_key_)); }

std::string MinisignKey::sign(const std::filesystem::path& file, std::string_view trusted_comment, bool legacy) const {
    // The signature is written next to the signed file, so each call overwrites the previous one;
    // the text is read back before returning.
    const auto signature = file.string() + ".minisig";
    std::vector<std::string> argv{"minisign", "-S",      "-s", secret_key_.string(),        "-m", file.string(),
                                  "-x",       signature, "-t", std::string(trusted_comment)};
    if (legacy) argv.emplace_back("-l");
    if (run_program(argv) != 0) throw std::runtime_error("minisign could not sign " + file.string());
    return read_text(signature);
}

}  // namespace tavro::updater_test
