// The VGA framebuffer: one palette index per pixel, in the current mode's size, with the
// drawing state of the graphics operations. Written by the program's thread, read by the
// window's thread when presenting, hence the relaxed atomics.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace platform {

constexpr int kScreenWidth = 640;
constexpr int kMaxScreenHeight = 480;

struct Screen {
    /// Read by the window's thread too, hence atomic; they change only with the mode.
    std::atomic<int> width{kScreenWidth};
    std::atomic<int> height{kMaxScreenHeight};
    std::atomic<bool> active{false};  // graphics mode on
    std::array<std::atomic<std::uint8_t>, std::size_t{kScreenWidth} * kMaxScreenHeight> pixels{};
    /// Bumped on every write, so presenting can skip idle frames.
    std::atomic<std::uint32_t> changes{0};

    std::uint8_t at(int x, int y) const {
        return pixels[y * kScreenWidth + x].load(std::memory_order_relaxed);
    }
    void set(int x, int y, int colour) {
        pixels[y * kScreenWidth + x].store(static_cast<std::uint8_t>(colour & 15),
                                           std::memory_order_relaxed);
        changes.fetch_add(1, std::memory_order_relaxed);
    }
    void clear();
};

Screen& screen();

}  // namespace platform
