// The asset store of a build, checked against the rendered page files that
// the build step wrote beside it (TAVRO_PAGES_DIR).

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include "single_file_store.hpp"
#include "tavro/asset_store.hpp"
#include "tavro/page_scripts.hpp"

namespace tavro {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test_support::SingleFileStore;

Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }
std::string text_of(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The rendered page files by key.
std::map<std::string, Bytes> rendered_pages() {
    std::map<std::string, Bytes> pages;
    const std::filesystem::path root = TAVRO_PAGES_DIR;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            pages["/" + entry.path().lexically_relative(root).generic_string()] = read_file(entry.path());
        }
    }
    return pages;
}

std::string lf_form(std::string text) {
    for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    return text;
}

std::string sha256_source(std::string_view text) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
    std::array<char, sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)> base64{};
    sodium_bin2base64(base64.data(), base64.size(), digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(base64.data()) + "'";
}

// The window size a Brotli stream header declares (RFC 7932, section 9.1).
int declared_window_bits(std::span<const std::uint8_t> stream) {
    const unsigned first = stream.front();
    if ((first & 1U) == 0) return 16;
    if (const unsigned n = (first >> 1) & 7U; n != 0) return static_cast<int>(17 + n);
    const unsigned n = (first >> 4) & 7U;
    return n == 0 ? 17 : static_cast<int>(8 + n);
}

class AssetStoreTest : public ::testing::Test {
protected:
    const AssetStore store = make_asset_store();
    const std::map<std::string, Bytes> pages = rendered_pages();
};

TEST_F(AssetStoreTest, HoldsTheFourPageFiles) {
    std::set<std::string> stored;
    for (const auto& [key, stream] : iterate(store)) stored.emplace(key);
    std::set<std::string> rendered;
    for (const auto& [key, bytes] : pages) rendered.insert(key);

    const std::set<std::string> expected{"/downloads.js", "/index.html", "/logo.png", "/offline.js"};
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(rendered, expected);
}

TEST_F(AssetStoreTest, EveryKeyDecodesToExactlyItsRenderedFile) {
    for (const auto& [key, bytes] : pages) {
        const auto decoded = lookup(store, key);
        ASSERT_TRUE(decoded.has_value()) << key;
        EXPECT_EQ(*decoded, bytes) << key;
    }
}

TEST_F(AssetStoreTest, StartPageIsTheRenderedIndexWithTheSettingsWrittenIn) {
    const auto page = lookup(store, "/index.html");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(*page, pages.at("/index.html"));

    for (const auto* key : {"/index.html", "/offline.js", "/downloads.js"}) {
        const auto text = text_of(*lookup(store, key));
        EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("@TAVRO_SERVICE_HOST@"))) << key;
        EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("@TAVRO_PRODUCT_NAME@"))) << key;
    }
    EXPECT_THAT(text_of(*lookup(store, "/offline.js")), ::testing::HasSubstr(TAVRO_PAGES_SERVICE_HOST));
}

TEST_F(AssetStoreTest, KeysNotStoredExactlyGiveNothingThoughTheyNameAnOccupiedSlot) {
    const std::vector<std::string> misses{
        "index.html",
        "/INDEX.HTML",
        "/Index.html",
        "/logo.PNG",
        "/index.htm",
        "/index.html/",
        "//index.html",
        "\\index.html",
        "/index.html ",
        std::string("/index.html\0", 12),
        "",
        "/",
        "/missing",
        std::string(4096, 'x'),
    };
    for (const auto& key : misses) {
        EXPECT_FALSE(lookup(store, key).has_value()) << key;
        EXPECT_LT(store.files.slot_of(key), store.files.entries.size());
        EXPECT_FALSE(store.files.entries[store.files.slot_of(key)].key.empty());
    }
}

TEST_F(AssetStoreTest, IterateViewsTheStoredStreamsInPlaceInSlotOrder) {
    const auto pairs = iterate(store);
    ASSERT_EQ(pairs.size(), 4U);
    ASSERT_EQ(store.files.entries.size(), 4U);
    for (std::size_t slot = 0; slot < pairs.size(); ++slot) {
        const auto& [key, stream] = pairs[slot];
        const auto& entry = store.files.entries[slot];
        EXPECT_EQ(key, entry.key);
        EXPECT_EQ(store.files.slot_of(key), slot) << key;
        EXPECT_EQ(stream.data(), entry.value.data()) << key;
        EXPECT_EQ(stream.size(), entry.value.size()) << key;

        // The stored bytes are the compressed file, not the file itself.
        const SingleFileStore alone(key, Bytes(stream.begin(), stream.end()));
        EXPECT_EQ(lookup(alone.store(), key), pages.at(std::string(key))) << key;
        EXPECT_NE(Bytes(stream.begin(), stream.end()), pages.at(std::string(key))) << key;
    }
}

TEST_F(AssetStoreTest, EveryStreamDeclaresA22BitWindow) {
    for (const auto& [key, stream] : iterate(store)) {
        ASSERT_FALSE(stream.empty()) << key;
        EXPECT_EQ(declared_window_bits(stream), 22) << key;
    }
}

TEST_F(AssetStoreTest, TruncatedStoredStreamsGiveNothing) {
    for (const auto& [key, stream] : iterate(store)) {
        for (const std::size_t length : {std::size_t{0}, std::size_t{1}, stream.size() / 2, stream.size() - 1}) {
            const SingleFileStore cut(key, Bytes(stream.begin(), stream.begin() + static_cast<long>(length)));
            EXPECT_FALSE(lookup(cut.store(), key).has_value()) << key << " cut to " << length;
        }
    }
}

TEST_F(AssetStoreTest, PageHashesAreTheTwoScriptHashesOfferingOfflineFirstForEveryPage) {
    const std::string expected[] = {
        sha256_source(lf_form(text_of(pages.at("/offline.js")))),
        sha256_source(lf_form(text_of(pages.at("/downloads.js")))),
    };
    std::vector<std::string> keys{"/no-such-page.html", "", "index.html"};
    for (const auto& [key, bytes] : pages) keys.push_back(key);
    for (const auto& key : keys) {
        const auto hashes = page_hashes(store, key);
        ASSERT_EQ(hashes.size(), 2U) << key;
        for (std::size_t i = 0; i < hashes.size(); ++i) {
            EXPECT_EQ(hashes[i].kind, HashSource::Kind::script) << key;
            EXPECT_EQ(hashes[i].value, expected[i]) << key;
            EXPECT_EQ(hashes[i].value.size(), 53U) << key;
        }
    }
    EXPECT_TRUE(store.per_page_hashes.entries.empty());
    EXPECT_EQ(store.per_page_hashes.find("/index.html"), nullptr);
}

TEST_F(AssetStoreTest, ScriptHashesAreOfTheLfFormNotOfTheStoredCrlfBytes) {
    const auto hashes = page_hashes(store, "/index.html");
    ASSERT_EQ(hashes.size(), 2U);
    const std::pair<const char*, std::string_view> scripts[] = {{"/offline.js", hashes[0].value},
                                                                {"/downloads.js", hashes[1].value}};
    for (const auto& [key, hash] : scripts) {
        const auto stored = text_of(*lookup(store, key));
        ASSERT_THAT(stored, ::testing::HasSubstr("\r\n")) << key;
        EXPECT_NE(hash, sha256_source(stored)) << key;
        EXPECT_EQ(hash, sha256_source(lf_form(stored))) << key;
    }
}

TEST_F(AssetStoreTest, PageScriptConstantsAreTheStoredScriptsByteForByte) {
    EXPECT_EQ(bytes_of(offline_page_script), lookup(store, "/offline.js"));
    EXPECT_EQ(bytes_of(download_page_script), lookup(store, "/downloads.js"));
    EXPECT_THAT(std::string(offline_page_script), ::testing::HasSubstr("\r\n"));
}

TEST_F(AssetStoreTest, OperationsTableServesTheBoxedStore) {
    const auto assets = runtime::Assets::boxed(make_asset_store(), asset_store_ops);
    EXPECT_EQ(assets.lookup("/index.html"), pages.at("/index.html"));
    EXPECT_FALSE(assets.lookup("/missing").has_value());
    const auto boxed_pairs = assets.iterate();
    const auto direct_pairs = iterate(store);
    ASSERT_EQ(boxed_pairs.size(), direct_pairs.size());
    for (std::size_t slot = 0; slot < boxed_pairs.size(); ++slot) {
        EXPECT_EQ(boxed_pairs[slot].first, direct_pairs[slot].first);
        EXPECT_EQ(boxed_pairs[slot].second.data(), direct_pairs[slot].second.data());
        EXPECT_EQ(boxed_pairs[slot].second.size(), direct_pairs[slot].second.size());
    }
    EXPECT_EQ(assets.page_hashes("/index.html"), page_hashes(store, "/index.html"));
}

// The same values as the build step's own test: the two sides must agree.
TEST(PerfectHashTest, KeyHashesMatchTheBuildStep) {
    struct Case {
        std::uint64_t seed;
        std::string_view key;
        perfect_hash::KeyHashes expected;
    };
    const Case cases[] = {
        {0, "", {0xf52a15e9, 0xa9b5e89b, 0xf9e92ed0}},
        {0, "/index.html", {0xf6ad651c, 0x57d64427, 0xa1015100}},
        {4, "/logo.png", {0xfe9e4c4d, 0x3267116b, 0xb1e5a161}},
        {0xffffffffffffffff, std::string_view("/a\0\xff", 4), {0x05ce2652, 0x4ad657d4, 0x20319074}},
    };
    for (const auto& [seed, key, expected] : cases) {
        const auto hashes = perfect_hash::key_hashes(seed, key);
        EXPECT_EQ(hashes.bucket, expected.bucket) << key;
        EXPECT_EQ(hashes.f1, expected.f1) << key;
        EXPECT_EQ(hashes.f2, expected.f2) << key;
    }
}

TEST(PerfectHashTest, EmptyTableHoldsNoKey) {
    const AssetStore::FileTable empty{};
    EXPECT_EQ(empty.find(""), nullptr);
    EXPECT_EQ(empty.find("/index.html"), nullptr);
}

}  // namespace
}  // namespace tavro
