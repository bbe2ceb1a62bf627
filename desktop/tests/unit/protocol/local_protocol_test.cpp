// The local-page protocol over a store of the test's own: key normalisation,
// the fallback chain and content types.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tavro/runtime/local_protocol.hpp"

namespace tavro::runtime {
namespace {

using ::testing::ElementsAre;

// A store that also records every key asked for.
struct RecordingStore {
    // std::less<> lets find take the string_view key without building a std::string.
    std::map<std::string, std::string, std::less<>> files;
    // Shared, so that the fixture keeps a handle to the log after the store is moved into Assets.
    std::shared_ptr<std::vector<std::string>> asked = std::make_shared<std::vector<std::string>>();
};

// The operation table given to Assets::boxed. lookup casts the opaque pointer back to the boxed
// RecordingStore. The other operations return nothing, since resolution here only calls lookup.
const AssetOps recording_ops{
    .prepare = [](const void*, App&) {},
    .lookup = [](const void* store, std::string_view key) -> std::optional<std::vector<std::uint8_t>> {
        const auto& self = *static_cast<const RecordingStore*>(store);
        // Every key is logged before it is looked up, so misses show up in asked as well.
        // TriesTheCandidatesInOrder relies on this.
        self.asked->emplace_back(key);
        const auto found = self.files.find(key);
        if (found == self.files.end()) return std::nullopt;
        return std::vector<std::uint8_t>(found->second.begin(), found->second.end());
    },
    .iterate = [](const void*) { return std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>>{}; },
    .page_hashes = [](const void*, std::string_view) { return std::vector<HashSource>{}; },
};

class LocalProtocolTest : public ::testing::Test {
protected:
    LocalProtocolTest() {
        RecordingStore store;
        store.files = {{"/index.html", "start page"},
                       {"/logo.png", "logo"},
                       {"/about.html", "about page"},
                       {"/docs/index.html", "docs page"},
                       {"/a b.js", "spaced"}};
        asked = store.asked;
        // assets is optional so that it can be built in the constructor body after files is
        // filled. asked is copied out first because store is moved into the box.
        assets.emplace(Assets::boxed(std::move(store), recording_ops));
    }

    std::optional<Assets> assets;
    std::shared_ptr<std::vector<std::string>> asked;
};

// The cases trace local_key. An empty path or "/" becomes "/index.html", and a leading "/" is
// added when missing. One trailing "/" is dropped before percent escapes are decoded, and they are
// decoded only once. Malformed escapes and "+" are kept as written, and ".." segments are left
// unresolved.
TEST(LocalKeyTest, NormalisesRequestedPaths) {
    struct Case {
        std::string path;
        std::string key;
    };
    const Case cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"index.html", "/index.html"},
        {"/index.html", "/index.html"},
        {"a/", "/a"},
        {"/a/", "/a"},
        {"/a//", "/a/"},  // only one trailing "/" is dropped
        {"%6Cogo.png", "/logo.png"},
        {"/%6cogo.png", "/logo.png"},
        {"/a%20b.js", "/a b.js"},
        {"/a%2Fb", "/a/b"},
        {"/a%2F", "/a/"},    // the "/" is dropped before escapes are decoded
        {"/%2541", "/%41"},  // decoded once
        {"/%", "/%"},
        {"/%4", "/%4"},
        {"/%zz.png", "/%zz.png"},
        {"/a+b", "/a+b"},
        {"/%00", std::string("/\0", 2)},
        {"/..%5Clogo.png", "/..\\logo.png"},
        {"/../logo.png", "/../logo.png"},
    };
    for (const auto& [path, key] : cases) EXPECT_EQ(local_key(path), key) << path;
}

// The cases show that any miss serves the start page and that lookups are case-sensitive. Decoded
// "%00", "/" or "\" never reach a stored file. "/about/" finds "/about.html" because the trailing
// "/" is dropped before the candidates are built. "a/" becomes "/a", misses, and falls back.
TEST_F(LocalProtocolTest, ServesTheFirstStoredCandidateAndElseTheStartPage) {
    struct Case {
        std::string path;
        std::string key;
        std::string bytes;
    };
    const Case cases[] = {
        {"", "/index.html", "start page"},
        {"/", "/index.html", "start page"},
        {"index.html", "/index.html", "start page"},
        {"a/", "/index.html", "start page"},
        {"%6Cogo.png", "/logo.png", "logo"},
        {"missing", "/index.html", "start page"},
        {"/logo", "/index.html", "start page"},  // no extension guessing beyond ".html"
        {"/about", "/about.html", "about page"},
        {"/about/", "/about.html", "about page"},
        {"/docs", "/docs/index.html", "docs page"},
        {"/docs/", "/docs/index.html", "docs page"},
        {"/a%20b.js", "/a b.js", "spaced"},
        {"/LOGO.PNG", "/index.html", "start page"},
        {"/logo.png%00", "/index.html", "start page"},
        {"/..%2Flogo.png", "/index.html", "start page"},
        {"/..%5Clogo.png", "/index.html", "start page"},
        {"/%2E%2E/%2E%2E/etc/passwd", "/index.html", "start page"},
    };
    for (const auto& [path, key, bytes] : cases) {
        const auto file = resolve_local_file(*assets, path);
        ASSERT_TRUE(file.has_value()) << path;
        EXPECT_EQ(file->key, key) << path;
        EXPECT_EQ(std::string(file->bytes.begin(), file->bytes.end()), bytes) << path;
    }
}

TEST_F(LocalProtocolTest, TriesTheCandidatesInOrder) {
    ASSERT_TRUE(resolve_local_file(*assets, "/x"));
    // When nothing matches "/x", the order is: the key itself, the key plus ".html", the key plus
    // "/index.html", and then the start page. Lookup stops at the first hit, as the shorter lists
    // for "/about" and "/logo.png" show.
    EXPECT_THAT(*asked, ElementsAre("/x", "/x.html", "/x/index.html", "/index.html"));

    asked->clear();
    ASSERT_TRUE(resolve_local_file(*assets, "/about"));
    EXPECT_THAT(*asked, ElementsAre("/about", "/about.html"));

    asked->clear();
    ASSERT_TRUE(resolve_local_file(*assets, "/logo.png"));
    EXPECT_THAT(*asked, ElementsAre("/logo.png"));
}

// Without "/index.html" in the store there is nothing to fall back on, so a miss gives nullopt. An
// empty path gives nullopt too, because its key is the missing start page itself.
TEST(LocalProtocolWithoutStartPageTest, NotFoundOnlyWhenEveryCandidateFails) {
    RecordingStore store;
    store.files = {{"/logo.png", "logo"}};
    const auto assets = Assets::boxed(std::move(store), recording_ops);
    EXPECT_FALSE(resolve_local_file(assets, "/missing").has_value());
    EXPECT_FALSE(resolve_local_file(assets, "").has_value());
    EXPECT_TRUE(resolve_local_file(assets, "/logo.png").has_value());
}

TEST_F(LocalProtocolTest, ContentTypeIsThatOfTheKeyFound) {
    // "/docs" resolves to "/docs/index.html", so the type comes from the key found and not from
    // the path asked for. "/logo" falls back to the start page and so is text/html.
    EXPECT_EQ(resolve_local_file(*assets, "/docs")->mime_type, "text/html");
    EXPECT_EQ(resolve_local_file(*assets, "/logo.png")->mime_type, "image/png");
    EXPECT_EQ(resolve_local_file(*assets, "/logo")->mime_type, "text/html");
}

// Only the extension after the last "." of the last path segment counts, and it is matched without
// regard to case. "/dir.d/file", an empty extension, or one outside the table such as ".gz" or
// ".html5" gives application/octet-stream.
TEST(MimeTypeTest, ByExtension) {
    struct Case {
        const char* key;
        const char* type;
    };
    const Case cases[] = {
        {"/index.html", "text/html"},
        {"/offline.js", "text/javascript"},
        {"/logo.png", "image/png"},
        {"/site.css", "text/css"},
        {"/icon.svg", "image/svg+xml"},
        {"/data.json", "application/json"},
        {"/favicon.ico", "image/vnd.microsoft.icon"},
        {"/font.woff2", "font/woff2"},
        {"/font.woff", "font/woff"},
        {"/photo.JPG", "image/jpeg"},
        {"/Index.HTML", "text/html"},
        {"/archive.tar.gz", "application/octet-stream"},
        {"/README", "application/octet-stream"},
        {"/dir.d/file", "application/octet-stream"},
        {"/file.", "application/octet-stream"},
        {"/file.html5", "application/octet-stream"},
    };
    for (const auto& [key, type] : cases) EXPECT_EQ(mime_type_of(key), type) << key;
}

}  // namespace
}  // namespace tavro::runtime
