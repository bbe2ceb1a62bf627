#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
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
        {{}, false},                                 // a machine without DRM devices but the folder
        {{"card0"}, false},                          // a display controller without rendering
        {{"card0", "renderD128"}, true},
        {{"by-path", "renderD129"}, true},
        {{"xrenderD128"}, false},                    // the prefix, not a part of the name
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

// GDK's GL is turned off where the user has not chosen; a choice of the user's
// (even an empty one) is neither changed nor reported as ours to remove.
TEST(GdkGl, TurnedOffOnlyWhereTheUserHasNotChosen) {
    struct Case {
        const char* users;  // null: not set
        bool turned_off;
        const char* after;
    };
    const Case cases[] = {
        {nullptr, true, gdk_gl_off},
        {"always", false, "always"},
        {"", false, ""},
        {gdk_gl_off, false, gdk_gl_off},
    };
    for (const auto& c : cases) {
        if (c.users) {
            g_setenv(gdk_gl_variable, c.users, TRUE);
        } else {
            g_unsetenv(gdk_gl_variable);
        }
        EXPECT_EQ(turn_gdk_gl_off(), c.turned_off) << (c.users ? c.users : "(not set)");
        EXPECT_STREQ(g_getenv(gdk_gl_variable), c.after);
    }
    g_unsetenv(gdk_gl_variable);
}

}  // namespace
}  // namespace tavro::runtime::gtk
