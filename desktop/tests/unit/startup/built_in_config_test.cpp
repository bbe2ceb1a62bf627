#include "tavro/built_in_config.hpp"

#include <gtest/gtest.h>

namespace tavro {
namespace {

// A release that moves the project's version moves the program's with it: a
// version of its own would be offered to the program as an update.
TEST(BuiltInConfig, TheVersionIsTheProjectsVersion) {
    EXPECT_EQ(built_in_config().version, TAVRO_PROJECT_VERSION);
    const auto meta = package_meta();
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->version.to_string(), TAVRO_PROJECT_VERSION);
}

}  // namespace
}  // namespace tavro
