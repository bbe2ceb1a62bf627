#pragma once

// The embedded web files of the local pages: a read-only perfect-hash table
// from path key ("/index.html") to a Brotli stream, with the policy hashes of
// the two page scripts. The data is built into the program by
// desktop/tools/make_asset_store.py; the records here only view it.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "tavro/runtime/context.hpp"

namespace tavro {

using runtime::HashSource;

// The hash of the tables: FNV-1a of the key's bytes from a seeded start,
// finished by a 64-bit mixer and split into a bucket hash and two slot hashes.
// make_asset_store.py computes exactly the same.
namespace perfect_hash {

struct KeyHashes {
    std::uint32_t bucket;
    std::uint32_t f1;
    std::uint32_t f2;
};

constexpr std::uint64_t mix(std::uint64_t x) noexcept {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

constexpr KeyHashes key_hashes(std::uint64_t seed, std::string_view key) noexcept {
    std::uint64_t h = 0xcbf29ce484222325ULL ^ seed;
    for (const char c : key) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    const std::uint64_t first = mix(h);
    const std::uint64_t second = mix(first + 0x9e3779b97f4a7c15ULL);
    return {static_cast<std::uint32_t>(first >> 32), static_cast<std::uint32_t>(first),
            static_cast<std::uint32_t>(second)};
}

}  // namespace perfect_hash

// The displacement that places one bucket's keys.
struct PerfectHashDisplacement {
    std::uint32_t d1 = 0;
    std::uint32_t d2 = 0;
};

// A read-only table whose hash gives every stored key its own slot; n slots
// for n keys, none empty. A key not stored also names a slot and is refused
// by the comparison with the key kept there.
template <class Value>
struct PerfectHashTable {
    struct Entry {
        std::string_view key;
        Value value;
    };

    std::uint64_t seed = 0;
    std::span<const PerfectHashDisplacement> displacements;
    std::span<const Entry> entries;  // in slot order

    // The one slot the key can be in; only for a table with entries.
    [[nodiscard]] constexpr std::size_t slot_of(std::string_view key) const noexcept {
        const auto hashes = perfect_hash::key_hashes(seed, key);
        const auto& displacement = displacements[hashes.bucket % displacements.size()];
        const std::uint64_t mixed = std::uint64_t{hashes.f1} * displacement.d1 + hashes.f2 + displacement.d2;
        return static_cast<std::size_t>(mixed % entries.size());
    }

    [[nodiscard]] constexpr const Value* find(std::string_view key) const noexcept {
        if (entries.empty() || displacements.empty()) return nullptr;
        const Entry& entry = entries[slot_of(key)];
        return entry.key == key ? &entry.value : nullptr;
    }
};

// The embedded files and their policy hashes. A plain record of views of data
// built into the program: it owns no memory, and copying it copies no file.
struct AssetStore {
    using FileTable = PerfectHashTable<std::span<const std::uint8_t>>;
    using PageHashTable = PerfectHashTable<std::span<const HashSource>>;

    FileTable files;                              // path key -> Brotli stream
    std::span<const HashSource> all_page_hashes;  // for every page
    PageHashTable per_page_hashes;                // page key -> its own hashes
};

// The store of this build's page files (generated). Allocates nothing.
AssetStore make_asset_store() noexcept;

// Nothing to prepare: the data is in the program image.
void prepare(const AssetStore& store, runtime::App& app);

// The file stored under exactly that key, decoded into a new buffer; nothing
// when the key is not stored or its stream is damaged or incomplete.
std::optional<std::vector<std::uint8_t>> lookup(const AssetStore& store, std::string_view key);

// Every (key, stored stream) in slot order, the streams viewed in place.
std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iterate(const AssetStore& store);

// The hashes for every page, then the page's own.
std::vector<HashSource> page_hashes(const AssetStore& store, std::string_view page_key);

// The four operations above, as the runtime calls them.
extern const runtime::AssetOps asset_store_ops;

}  // namespace tavro
