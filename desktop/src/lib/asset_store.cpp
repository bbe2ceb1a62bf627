/*
 * Serves the embedded page files to the runtime. lookup finds a key's Brotli stream in the
 * perfect-hash file table and decodes it into a new buffer. iterate lists every stored key with
 * its stream, still compressed and viewed in place. page_hashes puts the hashes shared by all
 * pages before the page's own. asset_store_ops wraps the four functions for the runtime, which
 * hands the store over as an untyped pointer that store_of casts back. Nothing is cached, so each
 * lookup decodes again.
 */
#include "tavro/asset_store.hpp"

#include <algorithm>
#include <memory>

#include <brotli/decode.h>

namespace tavro {
namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const noexcept { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

constexpr std::size_t min_growth = 256;

// Decodes a whole Brotli stream; nothing when it is damaged, ends early or
// has bytes after its end. The buffer starts at the stored length and grows.
std::optional<std::vector<std::uint8_t>> decode(std::span<const std::uint8_t> stream) {
    // A decoder that cannot be created gives nothing, as a damaged stream does; the deleter frees
    // the decoder on every return path.
    const Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;

    // The first guess at the output size is the compressed size.
    std::vector<std::uint8_t> out(stream.size());
    std::size_t written = 0;
    const std::uint8_t* next_in = stream.data();
    std::size_t available_in = stream.size();
    for (;;) {
        // The resize below may move the vector's storage, so the output pointer and free space are
        // rebuilt from written on each pass instead of being kept from the last call.
        std::uint8_t* next_out = out.data() + written;
        std::size_t available_out = out.size() - written;
        const auto result =
            BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        written = out.size() - available_out;
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // Success with input left over means bytes follow the end of the stream, and the
                // whole result is refused.
                if (available_in != 0) return std::nullopt;
                out.resize(written);
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                // A full buffer grows by its own size, and by at least min_growth: a 100-byte
                // buffer becomes 356 bytes, then 712.
                out.resize(out.size() + std::max(out.size(), min_growth));
                break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // all input was given: the stream ends early
            case BROTLI_DECODER_RESULT_ERROR:
                return std::nullopt;
        }
    }
}

// Every pointer the runtime passes through asset_store_ops must point to an AssetStore.
const AssetStore& store_of(const void* store) { return *static_cast<const AssetStore*>(store); }

}  // namespace

void prepare(const AssetStore& /*store*/, runtime::App& /*app*/) {}

std::optional<std::vector<std::uint8_t>> lookup(const AssetStore& store, std::string_view key) {
    const auto* stream = store.files.find(key);
    if (stream == nullptr) return std::nullopt;
    return decode(*stream);
}

std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iterate(const AssetStore& store) {
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> pairs;
    pairs.reserve(store.files.entries.size());
    for (const auto& entry : store.files.entries) pairs.emplace_back(entry.key, entry.value);
    return pairs;
}

std::vector<HashSource> page_hashes(const AssetStore& store, std::string_view page_key) {
    const auto* own = store.per_page_hashes.find(page_key);
    std::vector<HashSource> hashes;
    hashes.reserve(store.all_page_hashes.size() + (own ? own->size() : 0));
    hashes.insert(hashes.end(), store.all_page_hashes.begin(), store.all_page_hashes.end());
    if (own) hashes.insert(hashes.end(), own->begin(), own->end());
    return hashes;
}

const runtime::AssetOps asset_store_ops{
    .prepare = [](const void* store, runtime::App& app) { prepare(store_of(store), app); },
    .lookup = [](const void* store, std::string_view key) { return lookup(store_of(store), key); },
    .iterate = [](const void* store) { return iterate(store_of(store)); },
    .page_hashes = [](const void* store, std::string_view key) { return page_hashes(store_of(store), key); },
};

}  // namespace tavro
