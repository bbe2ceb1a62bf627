#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "rendering.hpp"

namespace tavro::runtime::gtk {
namespace {

namespace fs = std::filesystem;

class RenderNode : public ::testing::Test {
protected:
    void SetUp() override {
        do {
            dri_ = fs::temp_directory_path() / ("tavro-dri-" + std::to_string(std::random_device{}()));
        } while (!fs::create_directory(dri_));
    }
    void TearDown() override { fs::remove_all(dri_); }

    void add(const std::string& name) const { std::ofstream(dri_ / name) << ""; }

    fs::path dri_;
};

TEST_F(RenderNode, FoundOnlyWhereARenderNodeIsListed) {
    struct Case {
        std::vector<std::string> entries;
        bool gpu;
    };
    const std::vector<Case> cases = {
        {{}, false},         // a machine without DRM devices but the folder
        {{"card0"}, false},  // a display controller without rendering
        {{"card0", "renderD128"}, true},
        {{"by-path", "renderD129"}, true},
        {{"xrenderD128"}, false},  // the prefix, not a part of the name
    };
    for (const auto& c : cases) {
        fs::remove_all(dri_);
        fs::create_directory(dri_);
        for (const auto& name : c.entries) add(name);
        EXPECT_EQ(has_gpu_render_node(dri_), c.gpu) << ::testing::PrintToString(c.entries);
    }
}

TEST_F(RenderNode, NoFolderMeansNoGpu) {
    EXPECT_FALSE(has_gpu_render_node(dri_ / "missing"));
    add("not-a-folder");
    EXPECT_FALSE(has_gpu_render_node(dri_ / "not-a-folder"));
}

// Each variable is set where the user has not chosen; a choice of the user's
// (even an empty one) is neither changed nor reported as ours to remove.
TEST(CpuPaintingEnvironment, SetOnlyWhereTheUserHasNotChosen) {
    constexpr const char* gl = "GDK_GL";
    constexpr const char* compositing = "WEBKIT_DISABLE_COMPOSITING_MODE";
    struct Case {
        const char* users_gl;           // null: not set
        const char* users_compositing;  // null: not set
        std::vector<std::string> set;
        const char* gl_after;
        const char* compositing_after;
    };
    const Case cases[] = {
        {nullptr, nullptr, {gl, compositing}, "disable", "1"},
        {"always", nullptr, {compositing}, "always", "1"},
        {nullptr, "0", {gl}, "disable", "0"},
        {"", "", {}, "", ""},
        {"disable", "1", {}, "disable", "1"},
    };
    for (const auto& c : cases) {
        for (const auto& [variable, users] : {std::pair{gl, c.users_gl}, std::pair{compositing, c.users_compositing}}) {
            if (users) {
                g_setenv(variable, users, TRUE);
            } else {
                g_unsetenv(variable);
            }
        }
        const std::string label = std::string(c.users_gl ? c.users_gl : "(not set)") + ", " +
                                  (c.users_compositing ? c.users_compositing : "(not set)");
        EXPECT_EQ(set_cpu_painting_environment(), c.set) << label;
        EXPECT_STREQ(g_getenv(gl), c.gl_after) << label;
        EXPECT_STREQ(g_getenv(compositing), c.compositing_after) << label;
    }
    g_unsetenv(gl);
    g_unsetenv(compositing);
}

}  // namespace
}  // namespace tavro::runtime::gtk
