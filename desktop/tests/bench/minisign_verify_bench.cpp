// Verification of a 100 MB update by the updater, side by side with the
// minisign program itself on the same file, key and signatures.
//
//   cmake --preset release && cmake --build --preset release --target minisign_verify_bench
//   build/release/desktop/tests/bench/minisign_verify_bench
//
// The file (random bytes), a fresh key pair and both kinds of signature are
// made in a temporary folder when the program starts; `minisign` must be on
// PATH. The updater verifies bytes already in memory, as after a download;
// the minisign runs read the file from the page cache and include starting
// the process, so they are measured in wall-clock time.

#include <benchmark/benchmark.h>

#include <sodium.h>

#include <stdexcept>
#include <vector>

#include "minisign_tool.hpp"
#include "tavro/runtime/updater/minisign.hpp"
#include "test_support.hpp"

namespace {

using namespace tavro::updater_test;

constexpr std::size_t file_size = 100 * 1024 * 1024;

struct Fixture {
    TempDir dir;
    std::filesystem::path file = dir.path() / "installer.bin";
    std::filesystem::path prehashed_signature = dir.path() / "installer.bin.minisig";
    std::filesystem::path legacy_signature = dir.path() / "installer.bin.legacy.minisig";
    std::filesystem::path public_key = dir.path() / "key.pub";
    MinisignKey key{dir.path(), "key"};
    std::vector<std::uint8_t> bytes;
    std::string public_key_base64;
    std::string prehashed_base64;
    std::string legacy_base64;

    Fixture() {
        if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
        bytes.resize(file_size);
        randombytes_buf(bytes.data(), bytes.size());
        write_bytes(file, bytes);
        public_key_base64 = key.public_key_base64();
        legacy_base64 = base64(key.sign(file, "version:1.0.0", /*legacy=*/true));
        std::filesystem::rename(prehashed_signature, legacy_signature);
        prehashed_base64 = base64(key.sign(file, "version:1.0.0"));
    }
};

const Fixture& fixture() {
    static const Fixture made;
    return made;
}

void verify_in_process(benchmark::State& state, const std::string& signature) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        const auto verified =
            tavro::runtime::updater::minisign::verify_update(f.bytes, f.public_key_base64, signature, "1.0.0");
        if (!verified) state.SkipWithError(verified.error().message.c_str());
        benchmark::DoNotOptimize(verified);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file_size));
}

void verify_with_tool(benchmark::State& state, const std::filesystem::path& signature) {
    const Fixture& f = fixture();
    for (auto _ : state) {
        const int code = run_program(
            {"minisign", "-V", "-q", "-p", f.public_key.string(), "-x", signature.string(), "-m", f.file.string()});
        if (code != 0) state.SkipWithError("minisign -V failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file_size));
}

void BM_UpdaterVerifyPrehashed(benchmark::State& state) { verify_in_process(state, fixture().prehashed_base64); }
void BM_UpdaterVerifyLegacy(benchmark::State& state) { verify_in_process(state, fixture().legacy_base64); }
void BM_MinisignToolVerifyPrehashed(benchmark::State& state) { verify_with_tool(state, fixture().prehashed_signature); }
void BM_MinisignToolVerifyLegacy(benchmark::State& state) { verify_with_tool(state, fixture().legacy_signature); }

BENCHMARK(BM_UpdaterVerifyPrehashed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MinisignToolVerifyPrehashed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpdaterVerifyLegacy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MinisignToolVerifyLegacy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
