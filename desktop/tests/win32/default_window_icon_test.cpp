// The default window icon, loaded from the resources of this test program.
// The program is built several times, each time with another icon resource;
// TAVRO_EXPECTED_ICON_RGBA names the pixels expected, and without it no icon
// is expected at all.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "tavro/runtime/win32/handles.hpp"
#include "tavro/runtime/win32/platform_windows.hpp"
#include "wine_test_support.hpp"

namespace tavro::runtime::win32 {
namespace {

#ifdef TAVRO_EXPECTED_ICON_RGBA

// The first pixel that differs, for a readable failure.
std::string first_difference(const std::vector<std::uint8_t>& actual, const std::vector<std::uint8_t>& expected,
                             std::uint32_t width) {
    for (std::size_t i = 0; i + 3 < actual.size() && i + 3 < expected.size(); i += 4) {
        if (std::equal(actual.begin() + i, actual.begin() + i + 4, expected.begin() + i)) continue;
        char text[96];
        std::snprintf(text, sizeof text, "pixel (%u, %u): %02x%02x%02x%02x, expected %02x%02x%02x%02x",
                      static_cast<unsigned>(i / 4 % width), static_cast<unsigned>(i / 4 / width), actual[i],
                      actual[i + 1], actual[i + 2], actual[i + 3], expected[i], expected[i + 1], expected[i + 2],
                      expected[i + 3]);
        return text;
    }
    return "sizes differ";
}

TEST(DefaultWindowIcon, IsTheIconAtTheSystemsLargeIconSize) {
    const auto icon = win32::load_default_window_icon();
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, static_cast<std::uint32_t>(GetSystemMetrics(SM_CXICON)));
    EXPECT_EQ(icon->height, static_cast<std::uint32_t>(GetSystemMetrics(SM_CYICON)));
    ASSERT_EQ(icon->width, 32u) << "Wine's large icons are 32 pixels at 96 DPI";
    ASSERT_EQ(icon->height, 32u);
    ASSERT_EQ(icon->rgba.size(), 4096u);
    const auto expected = testing::read_bytes(TAVRO_EXPECTED_ICON_RGBA);
    ASSERT_EQ(expected.size(), 4096u) << TAVRO_EXPECTED_ICON_RGBA;
    EXPECT_TRUE(icon->rgba == expected) << first_difference(icon->rgba, expected, icon->width);
}

TEST(DefaultWindowIcon, IsTheSameOnEveryLoad) {
    const auto first = win32::load_default_window_icon();
    const auto second = win32::load_default_window_icon();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->rgba, second->rgba);
}

#else

TEST(DefaultWindowIcon, IsAbsent) { EXPECT_FALSE(win32::load_default_window_icon()); }

#endif

#ifdef TAVRO_ICON_WITHOUT_COLOUR_BITMAP
// The icon group itself is fine: it is refused for its missing colour bitmap.
TEST(DefaultWindowIcon, TheMonochromeIconLoadsWithoutAColourBitmap) {
    const IconHandle icon(static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512), IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR)));
    ASSERT_TRUE(icon);
    ICONINFO parts{};
    ASSERT_TRUE(GetIconInfo(icon.get(), &parts));
    const BitmapHandle color(parts.hbmColor);
    const BitmapHandle mask(parts.hbmMask);
    EXPECT_FALSE(color);
    EXPECT_TRUE(mask);
}
#endif

}  // namespace
}  // namespace tavro::runtime::win32
