// The bell of graphics mode: a short square tone like the PC speaker's, through SDL audio.
// Lives on the window thread; the device is opened with the window (or on the first ring), and
// without one the bell is silent.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

class SdlBell {
  public:
    SdlBell() = default;
    ~SdlBell();
    SdlBell(const SdlBell&) = delete;
    SdlBell& operator=(const SdlBell&) = delete;

    /// Opens the device once. The sound libraries may write why there is none on standard
    /// error: the caller keeps that quiet.
    void open();
    void ring();   // queues the tone and returns at once
    void close();  // before SDL shuts down

  private:
    bool tried_ = false;
    std::uint32_t device_ = 0;
    std::vector<std::int16_t> tone_;
};

}  // namespace platform
