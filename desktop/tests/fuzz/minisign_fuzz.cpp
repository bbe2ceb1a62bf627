// Minisign texts as a manifest might carry them: the public-key and
// signature parsers, base64, the signed-version rule, and verification of
// the input's own bytes against a key and a signature read from it.

#include "fuzz_input.hpp"
#include "tavro/runtime/updater/minisign.hpp"

using namespace tavro::runtime::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = tavro::fuzz::as_text(data, size);
    const auto [first, rest] = tavro::fuzz::split_line(text);
    static_cast<void>(minisign::decode_base64(first));
    static_cast<void>(minisign::check_signed_version(first, "0.1.2"));

    const auto key = minisign::parse_public_key(text);
    const auto signature = minisign::parse_signature(text);
    if (key && signature) static_cast<void>(minisign::verify({data, size}, *key, *signature));

    // The texts as the settings and the manifest hold them: base64 of each file.
    static_cast<void>(minisign::verify_update({data, size}, first, rest, "0.1.2"));
    return 0;
}
