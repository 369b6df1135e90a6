// Windows draws the tests' windows on the desktop of the session they run in: under Wine, the
// private X server that scripts/test-windows starts for the whole run. Nothing is started here.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "support/xvfb.h"
#include "util/file_open.h"

#ifndef KL_SCREENSHOT_DIR
// Relative, so without a definition from the build the pictures land below the working directory.
#define KL_SCREENSHOT_DIR "screenshots"
#endif

namespace kestrelink::test {

namespace {

struct ScreenDc {
    HDC dc = GetDC(nullptr);
    ~ScreenDc() {
        if (dc) ReleaseDC(nullptr, dc);
    }
};
struct MemoryDc {
    HDC dc;
    explicit MemoryDc(HDC screen) : dc(CreateCompatibleDC(screen)) {}
    ~MemoryDc() {
        if (dc) DeleteDC(dc);
    }
};
struct Bitmap {
    HBITMAP bitmap;
    ~Bitmap() {
        if (bitmap) DeleteObject(bitmap);
    }
};

}  // namespace

Xvfb::Xvfb() = default;
Xvfb::~Xvfb() = default;

std::string save_screenshot(const std::string& name) {
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    const ScreenDc screen;
    if (!screen.dc || width <= 0 || height <= 0) throw std::runtime_error("no screen to take a picture of");
    const MemoryDc memory(screen.dc);
    // Made to match the screen's DC, not the memory DC: a new memory DC holds a one-pixel
    // monochrome bitmap, and a bitmap compatible with it would lose the colours.
    const Bitmap bitmap{CreateCompatibleBitmap(screen.dc, width, height)};
    if (!memory.dc || !bitmap.bitmap) throw std::runtime_error("no bitmap for the screen");
    const HGDIOBJ old = SelectObject(memory.dc, bitmap.bitmap);
    const bool copied = BitBlt(memory.dc, 0, 0, width, height, screen.dc, 0, 0, SRCCOPY);
    // GetDIBits needs the bitmap out of every DC, and a selected bitmap cannot be deleted, so the
    // old one goes back before the copy's result is even looked at.
    SelectObject(memory.dc, old);
    if (!copied) throw std::runtime_error("BitBlt failed");

    // 24-bit rows from the bottom up, each padded to four bytes, as a .bmp file holds them.
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // Rounds up to a multiple of four: a width of 1366 gives 4098 bytes, plus 3 is 4101, and the
    // whole division makes that 4100.
    const size_t row = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    std::vector<char> pixels(row * static_cast<size_t>(height));
    // The bare header can stand for a BITMAPINFO because 24-bit pixels have no colour table. The
    // result is the number of rows copied, so fewer than the height is a failure too.
    if (GetDIBits(memory.dc, bitmap.bitmap, 0, static_cast<UINT>(height), pixels.data(),
                  reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) != height)
        throw std::runtime_error("GetDIBits failed");
    BITMAPFILEHEADER file{};
    file.bfType = 0x4d42;  // "BM"
    // The pixels follow the two headers directly, at 14 + 40 = 54 bytes.
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = static_cast<DWORD>(file.bfOffBits + pixels.size());

    const std::filesystem::path dir = path_from_utf8(KL_SCREENSHOT_DIR);
    std::filesystem::create_directories(dir);
    const std::filesystem::path bmp = dir / path_from_utf8(name + ".bmp");
    std::ofstream out(bmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&info), sizeof info);
    out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
    // A failed open or write leaves the stream in a failed state, so this one check covers them
    // all, along with what was still buffered.
    if (!out.flush()) throw std::runtime_error("screenshot not written");
    return utf8_of(bmp);
}

}  // namespace kestrelink::test
