// The bell of graphics mode: a short square tone like the PC speaker's, through SDL audio.
// Lives on the window thread; the device is opened on the first ring, and without one the
// bell is silent and says nothing about it.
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

    void ring();   // queues the tone and returns at once
    void close();  // before SDL shuts down

  private:
    void open();
    bool tried_ = false;
    std::uint32_t device_ = 0;
    std::vector<std::int16_t> tone_;
};

}  // namespace platform
