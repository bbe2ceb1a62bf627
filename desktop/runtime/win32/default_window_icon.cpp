// The default window icon: icon group 32512 of the program's own resources,
// at the system's large-icon size, as RGBA pixels.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "tavro/runtime/win32/handles.hpp"
#include "tavro/runtime/win32/platform_windows.hpp"

namespace tavro::runtime::win32 {
namespace {

constexpr WORD application_icon_id = 32512;

// GetSystemMetrics gives 0 on failure, so a size that is not positive falls back to 32 pixels.
int large_icon_extent(int metric) {
    const int extent = GetSystemMetrics(metric);
    return extent > 0 ? extent : 32;
}

// The bitmap's pixels as 32-bit BGRA, rows from top to bottom.
std::optional<std::vector<std::uint8_t>> read_pixels(HDC dc, HBITMAP bitmap, int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height asks GetDIBits for a top-down bitmap, which gives the row order stated
    // above.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // Four bytes a pixel, so a 32 by 32 icon takes 4096 bytes.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    const int rows = GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
    // Fewer rows than asked, zero included, counts as failure.
    if (rows != height) return std::nullopt;
    return pixels;
}

// An alpha of zero everywhere means the color bitmap carries no transparency, so the caller takes
// it from the mask instead.
bool every_alpha_zero(const std::vector<std::uint8_t>& pixels) {
    for (std::size_t i = 3; i < pixels.size(); i += 4) {
        if (pixels[i] != 0) return false;
    }
    return true;
}

// Opaque where the mask is black (0), transparent elsewhere.
void alpha_from_mask(std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>& mask) {
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        // The mask is read as 32-bit too, so a black mask pixel has its first three bytes at 0.
        const bool clear = mask[i] == 0 && mask[i + 1] == 0 && mask[i + 2] == 0;
        pixels[i + 3] = clear ? 255 : 0;
    }
}

void bgra_to_rgba(std::vector<std::uint8_t>& pixels) {
    // Swaps bytes 0 and 2 of each pixel; alpha at byte 3 stays where it is.
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
}

}  // namespace

std::optional<IconImage> load_default_window_icon() {
    const int width = large_icon_extent(SM_CXICON);
    const int height = large_icon_extent(SM_CYICON);
    // The icon comes from the running executable's own resources, asked for at the size picked
    // above.
    const win32::IconHandle icon(static_cast<HICON>(LoadImageW(
        GetModuleHandleW(nullptr), MAKEINTRESOURCEW(application_icon_id), IMAGE_ICON, width, height, LR_DEFAULTCOLOR)));
    if (!icon) return std::nullopt;
    ICONINFO parts{};
    if (!GetIconInfo(icon.get(), &parts)) return std::nullopt;
    // Both bitmaps from GetIconInfo go into handles at once, before any of the returns that
    // follow.
    const win32::BitmapHandle color(parts.hbmColor);
    const win32::BitmapHandle mask(parts.hbmMask);
    if (!color) return std::nullopt;  // a monochrome icon

    // One memory DC for the screen serves both GetDIBits calls.
    const win32::MemoryDc dc(CreateCompatibleDC(nullptr));
    if (!dc) return std::nullopt;
    auto pixels = read_pixels(dc.get(), color.get(), width, height);
    if (!pixels) return std::nullopt;
    if (every_alpha_zero(*pixels)) {
        if (!mask) return std::nullopt;
        const auto mask_pixels = read_pixels(dc.get(), mask.get(), width, height);
        if (!mask_pixels) return std::nullopt;
        alpha_from_mask(*pixels, *mask_pixels);
    }
    bgra_to_rgba(*pixels);
    return IconImage{std::move(*pixels), static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

}  // namespace tavro::runtime::win32
