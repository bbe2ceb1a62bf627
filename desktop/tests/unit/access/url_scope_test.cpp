#include "tavro/runtime/access/url_scope.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tavro::runtime::access {
namespace {

std::vector<nlohmann::json> urls(std::initializer_list<const char*> patterns) {
    std::vector<nlohmann::json> values;
    for (const char* p : patterns) values.push_back(nlohmann::json{{"url", p}});
    return values;
}

TEST(UrlScope, DenyWinsOverAllow) {
    const auto allow = urls({"https://*"});
    const auto deny = urls({"https://bad.example/*"});
    EXPECT_TRUE(url_scope_admits(allow, deny, "https://good.example/", false));
    EXPECT_FALSE(url_scope_admits(allow, deny, "https://bad.example/x", false));
}

TEST(UrlScope, NothingIsOpenedWithoutAnAllowValue) {
    EXPECT_FALSE(url_scope_admits({}, {}, "https://a.example/", false));
}

TEST(UrlScope, ACallNamingAProgramIsRefused) {
    EXPECT_FALSE(url_scope_admits(urls({"*"}), {}, "https://a.example/", true));
}

TEST(UrlScope, ValuesWithoutAnAddressPatternAdmitNothing) {
    const std::vector<nlohmann::json> odd = {nlohmann::json("https://*"), nlohmann::json{{"url", 1}},
                                             nlohmann::json{{"path", "*"}}, nlohmann::json(nullptr)};
    EXPECT_FALSE(url_scope_admits(odd, {}, "https://a.example/", false));
    // Nor do they deny anything.
    EXPECT_TRUE(url_scope_admits(urls({"*"}), odd, "https://a.example/", false));
}

}  // namespace
}  // namespace tavro::runtime::access
