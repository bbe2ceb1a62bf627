#pragma once

// A store of one file over bytes of the test's own: with one slot, every key
// names slot 0, so no hash parameters need choosing.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tavro/asset_store.hpp"

namespace tavro::test_support {

class SingleFileStore {
public:
    SingleFileStore(std::string_view key, std::vector<std::uint8_t> stream)
        : stream_(std::move(stream)), entry_{{{key, stream_}}} {}
    SingleFileStore(const SingleFileStore&) = delete;
    SingleFileStore& operator=(const SingleFileStore&) = delete;

    [[nodiscard]] AssetStore store() const {
        return AssetStore{.files = {.seed = 0, .displacements = displacement_, .entries = entry_},
                          .all_page_hashes = {},
                          .per_page_hashes = {}};
    }

private:
    std::vector<std::uint8_t> stream_;
    std::array<PerfectHashDisplacement, 1> displacement_{};
    std::array<AssetStore::FileTable::Entry, 1> entry_;
};

}  // namespace tavro::test_support
