// The users' platform: an SDL2 window on its own thread (events, presenting, the pointer,
// the bell) and the terminal the program was started from for text mode.
#pragma once

#include <memory>

#include "platform/backend.h"

namespace platform {

class SdlBackend : public Backend {
  public:
    SdlBackend();
    ~SdlBackend() override;

    bool hasdisplay() override;
    void opengraphics() override;
    void screenresized() override;
    void closegraphics() override;
    bool pointerpresent() override;
    void pointerwarped(int x, int y) override;
    void windowtitle(std::string_view title) override;
    void waitforkey() override;
    void textwrite(std::string_view bytes) override;
    bool textisterminal() override;
    bool textkeywaiting() override;
    int textreadkey() override;
    void textkeysdone() override;
    void sleepms(unsigned ms) override;
    std::uint64_t nowms() override;
    void bell() override;
    [[noreturn]] void exitprocess(int status) override;

    /// Lets SDL's invisible drivers count as a display (tests only).
    static void allowinvisibledisplay(bool allow);

    struct Impl;  // the window thread and what it shares with the program's thread

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
