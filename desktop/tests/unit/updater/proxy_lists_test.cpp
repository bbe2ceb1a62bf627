/*
 * Tests two helpers of the proxy code: proxy_from_list, which picks the proxy for a URL scheme
 * from a proxy list string, and bypasses_proxy, which decides whether a bypass list string exempts
 * a host.
 */
#include <gtest/gtest.h>

#include "tavro/runtime/win32/proxy_lists.hpp"

namespace {

using namespace tavro::runtime::updater;

struct ListCase {
    const char* list;
    const char* scheme;
    std::optional<std::string> proxy;
};

TEST(ProxyLists, TheEntryForTheSchemeWinsOverOneForEveryScheme) {
    const ListCase cases[] = {
        {"proxy.corp:8080", "https", "http://proxy.corp:8080"},
        {"http=web.corp:80;https=secure.corp:443", "https", "http://secure.corp:443"},
        {"http=web.corp:80 https=secure.corp:443", "HTTPS", "http://secure.corp:443"},
        {"all.corp:3128;https=secure.corp:443", "https", "http://secure.corp:443"},
        {"http=web.corp:80;all.corp:3128", "https", "http://all.corp:3128"},
        {"http=web.corp:80", "https", std::nullopt},
        {"https=", "https", std::nullopt},
        {"https=http://secure.corp:443", "https", "http://secure.corp:443"},
        {"", "https", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(proxy_from_list(c.list, c.scheme), c.proxy) << c.list;
}

struct BypassCase {
    const char* list;
    const char* host;
    bool bypassed;
};

TEST(ProxyLists, BypassListDecidesByHostName) {
    // The cases expect <local> to match a dotless name like intranet but not ::1, a leading "*."
    // to need at least one label before the suffix, matching to ignore letter case and any scheme
    // prefix on an entry, and an empty host never to be bypassed, even by "*".
    const BypassCase cases[] = {
        {"<local>", "intranet", true},
        {"<local>", "tavro.example", false},
        {"<local>", "::1", false},
        {"*.tavro.example", "updates.tavro.example", true},
        {"*.tavro.example", "tavro.example", false},
        {"*.tavro.example", "eviltavro.example", false},
        {"tavro.example;10.*", "10.1.2.3", true},
        {"TAVRO.example", "tavro.EXAMPLE", true},
        {"https://*.corp", "a.corp", true},
        {"tavro.example", "tavro.example.evil", false},
        {"", "tavro.example", false},
        {"*", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(bypasses_proxy(c.list, c.host), c.bypassed) << c.list << " / " << c.host;
}

}  // namespace
