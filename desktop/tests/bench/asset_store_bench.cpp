// Lookup in the embedded asset store: each stored file, decoded, and a miss.

#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "tavro/asset_store.hpp"

namespace {

// The store is built outside the timed loop; decoded keeps the last result's size, so bytes
// processed counts one decoded file per iteration, and zero for a miss.
void lookup_key(benchmark::State& state, std::string key) {
    const auto store = tavro::make_asset_store();
    std::size_t decoded = 0;
    for (auto _ : state) {
        auto file = tavro::lookup(store, key);
        decoded = file ? file->size() : 0;
        benchmark::DoNotOptimize(file);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * decoded));
}

// Runs during static initialisation, before BENCHMARK_MAIN, registering one benchmark per stored
// key, named lookup followed by the key, plus one for a key that is not stored.
const bool registered = [] {
    for (const auto& [key, stream] : tavro::iterate(tavro::make_asset_store())) {
        benchmark::RegisterBenchmark(("lookup" + std::string(key)).c_str(), lookup_key, std::string(key));
    }
    benchmark::RegisterBenchmark("lookup/missing.html", lookup_key, std::string("/missing.html"));
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
