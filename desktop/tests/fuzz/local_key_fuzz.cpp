// The local-page key rules: any requested path names a key of the store
// (beginning with "/"), and its candidates end with the start page.

#include "fuzz_input.hpp"
#include "tavro/runtime/local_protocol.hpp"

using namespace tavro::runtime;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view path = tavro::fuzz::as_text(data, size);
    const std::string key = local_key(path);
    if (!key.starts_with('/')) tavro::fuzz::fail("a key does not begin with /");
    const auto candidates = local_key_candidates(path);
    if (candidates.empty() || candidates.front() != key) tavro::fuzz::fail("the key is not the first candidate");
    if (candidates.back() != "/index.html") tavro::fuzz::fail("the start page is not the last candidate");
    static_cast<void>(mime_type_of(key));
    return 0;
}
