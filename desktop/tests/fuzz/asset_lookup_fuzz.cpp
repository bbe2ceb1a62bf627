// The asset store's lookup on damaged data: the stored stream and the
// table's displacement come from the input, and so does the key looked up.

#include <array>
#include <cstring>

#include "fuzz_input.hpp"
#include "tavro/asset_store.hpp"

using namespace tavro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Eight bytes are needed for the displacement's d1 and d2, copied raw in host byte order;
    // after them, the first line is the key to look up and the rest the stored bytes.
    if (size < 8) return 0;
    std::array<PerfectHashDisplacement, 1> displacements{};
    std::memcpy(&displacements[0].d1, data, 4);
    std::memcpy(&displacements[0].d2, data + 4, 4);
    const std::string_view rest = fuzz::as_text(data + 8, size - 8);
    const auto [key, stream_text] = fuzz::split_line(rest);
    const std::span<const std::uint8_t> stream(reinterpret_cast<const std::uint8_t*>(stream_text.data()),
                                               stream_text.size());
    // Both entries share the one stream, so which entry a key reaches depends only on the fixed
    // seed and the fuzzed displacement.
    const std::array<AssetStore::FileTable::Entry, 2> entries{{{"/index.html", stream}, {"/offline.js", stream}}};

    AssetStore store;
    store.files.seed = 0x5eed;
    store.files.displacements = displacements;
    store.files.entries = entries;
    // A damaged displacement may make the stored keys miss, which is allowed; only finding a key
    // that is not stored counts as a failure.
    for (const std::string_view wanted : {key, std::string_view("/index.html"), std::string_view("/offline.js")}) {
        const auto found = lookup(store, wanted);
        if (found && wanted != "/index.html" && wanted != "/offline.js") fuzz::fail("a key not stored was found");
    }
    // The result is ignored; page_hashes runs only so that a crash on the fuzzed key is caught.
    static_cast<void>(page_hashes(store, key));
    return 0;
}
