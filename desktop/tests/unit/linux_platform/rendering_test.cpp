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

}  // namespace
}  // namespace tavro::runtime::gtk
