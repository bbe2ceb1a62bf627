#include "tavro/runtime/access/url_pattern.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tavro/build_settings.hpp"

namespace tavro::runtime::access {
namespace {

const std::string host = settings::service_host;

TEST(SplitUrl, TakesTheComponentsOfAnAddress) {
    const auto parts = split_url("HTTPS://User:Secret@WWW.Example.COM:8443/a/B?q=1&r#frag?x");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->protocol, "https");
    EXPECT_EQ(parts->username, "User");
    EXPECT_EQ(parts->password, "Secret");
    EXPECT_EQ(parts->hostname, "www.example.com");
    EXPECT_EQ(parts->port, "8443");
    EXPECT_EQ(parts->pathname, "/a/B");
    EXPECT_EQ(parts->search, "q=1&r");
    EXPECT_EQ(parts->hash, "frag?x");
}

TEST(SplitUrl, DropsTheDefaultPortAndGivesAnEmptyPathASlash) {
    const auto parts = split_url("https://example.com:443");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->port, "");
    EXPECT_EQ(parts->pathname, "/");
    EXPECT_EQ(parts->search, "");
    EXPECT_EQ(parts->hash, "");
}

TEST(SplitUrl, TheLastAtSignEndsTheCredentials) {
    const auto parts = split_url("https://" + host + "@evil.example/");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->hostname, "evil.example");
}

TEST(SplitUrl, AddressesWithoutAuthority) {
    const auto mail = split_url("mailto:someone@example.com");
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->protocol, "mailto");
    EXPECT_EQ(mail->hostname, "");
    EXPECT_EQ(mail->pathname, "someone@example.com");
    const auto local = split_url("tavro://localhost/index.html");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->hostname, "localhost");
}

TEST(SplitUrl, RefusesWhatIsNotAnAbsoluteAddress) {
    for (const char* bad : {"", "/relative", "no-scheme", "1http://x/", "https://", "https:x", "https://h:99999/",
                            "https://h:8x/", "https://[::1/", "https://@/", "https://:443/", "https://user@/x"}) {
        EXPECT_FALSE(split_url(bad)) << bad;
    }
}

struct MatchCase {
    std::string pattern;
    std::string url;
    bool matches;
};

class UrlPatternMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(UrlPatternMatch, Decides) {
    const auto& c = GetParam();
    auto pattern = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(pattern) << pattern.error().debug();
    EXPECT_EQ(pattern->matches(c.url), c.matches) << c.pattern << " on " << c.url;
}

const std::string service = "https://" + host + "/*";
const std::string subdomains = "https://*." + host + "/*";

INSTANTIATE_TEST_SUITE_P(GrantPatterns, UrlPatternMatch,
                         testing::Values(MatchCase{service, "https://" + host + "/dashboard", true},
                                         MatchCase{service, "https://" + host + "/dashboard?tab=1", true},
                                         MatchCase{service, "https://" + host + "/dashboard#top", true},
                                         MatchCase{service, "https://" + host + "/dashboard?tab=1#top", true},
                                         MatchCase{service, "https://" + host, true},
                                         MatchCase{service, "https://" + host + ":443/x", true},
                                         MatchCase{service, "https://user:pw@" + host + "/x", true},
                                         MatchCase{service, "https://" + host + ":8443/x", false},
                                         MatchCase{service, "http://" + host + "/dashboard", false},
                                         MatchCase{service, "wss://" + host + "/x", false},
                                         MatchCase{service, "https://www." + host + "/dashboard", false},
                                         MatchCase{service, "https://" + host + ".evil.example/", false},
                                         MatchCase{service, "https://evil" + host + "/", false},
                                         MatchCase{service, "https://evil.example/?" + host, false},
                                         MatchCase{service, "https://evil.example/" + host, false},
                                         MatchCase{service, "https://" + host + "@evil.example/", false},
                                         MatchCase{service, "tavro://localhost/index.html", false},
                                         MatchCase{service, "", false},
                                         MatchCase{subdomains, "https://www." + host + "/dashboard?x#y", true},
                                         MatchCase{subdomains, "https://a.b." + host + "/", true},
                                         MatchCase{subdomains, "https://WWW." + host + "/", true},
                                         MatchCase{subdomains, "https://" + host + "/dashboard", false},
                                         MatchCase{subdomains, "http://www." + host + "/", false},
                                         MatchCase{subdomains, "https://www" + host + "/", false},
                                         MatchCase{subdomains, "https://www." + host + ".evil.example/", false},
                                         // Path, query and fragment left out, empty or given as "/" match anything.
                                         MatchCase{"https://a.example", "https://a.example/x/y?z#w", true},
                                         MatchCase{"https://a.example/", "https://a.example/x/y", true},
                                         MatchCase{"https://a.example/?#", "https://a.example/x?q#h", true},
                                         // Given ones are matched whole, the path with its case.
                                         MatchCase{"https://a.example/docs/*", "https://a.example/docs/x", true},
                                         MatchCase{"https://a.example/docs/*", "https://a.example/Docs/x", false},
                                         MatchCase{"https://a.example/docs", "https://a.example/docs/x", false},
                                         MatchCase{"https://a.example/*?tab=*", "https://a.example/x?tab=2", true},
                                         MatchCase{"https://a.example/*?tab=*", "https://a.example/x?other=2", false},
                                         MatchCase{"https://a.example/*#top", "https://a.example/x#bottom", false},
                                         MatchCase{"HTTPS://A.Example/*", "https://a.example/x", true},
                                         // Ports.
                                         MatchCase{"https://a.example:8443/*", "https://a.example:8443/x", true},
                                         MatchCase{"https://a.example:8443/*", "https://a.example/x", false},
                                         MatchCase{"https://a.example:*/*", "https://a.example:1/x", true},
                                         MatchCase{"https://a.example:443/*", "https://a.example/x", true},
                                         MatchCase{"*://a.example/*", "http://a.example/x", true}));

TEST(UrlPatternCompile, RefusesWhatItCannotMatchFaithfully) {
    for (const char* bad :
         {"", "a.example/*", "https//a.example/*", "https://", "https:///x", "https://a b/*",
          "https://user@a.example/*", "https://a.example:x/*", "https://a.example:/*", "https://a.example:70000/*",
          "https://a.example/:id", "https://a.example/(x)", "https://a.example/{a}", "https://a.example/x+",
          "https://a.example/x\\", "https://[::1]/*", "1x://a.example/*"}) {
        auto pattern = UrlPattern::compile(bad);
        ASSERT_FALSE(pattern) << bad;
        EXPECT_EQ(pattern.error().code, ErrorCode::url_pattern);
    }
}

TEST(UrlPatternCompile, AnEscapedCharacterStandsForItself) {
    auto pattern = UrlPattern::compile("https://a.example/a\\:b");
    ASSERT_TRUE(pattern) << pattern.error().debug();
    EXPECT_TRUE(pattern->matches("https://a.example/a:b"));
    EXPECT_EQ(pattern->source(), "https://a.example/a\\:b");
}

}  // namespace
}  // namespace tavro::runtime::access
