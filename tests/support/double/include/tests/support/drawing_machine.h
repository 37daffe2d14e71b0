// The test double for drawing whole pictures with the real command handler: at the bell that
// ends a picture it runs a hook (to look at the finished picture), then types the function
// key of the mode in force, which has the command handler ask for a new picture at once,
// with no frame and no pause.
#pragma once

#include <functional>

#include "platform/graphics.h"
#include "tests/support/memory_backend.h"

class DrawingMachine : public platform::MemoryBackend {
  public:
    std::function<void()> oncomplete;  // at the bell, before the key is typed
    bool askagain = true;              // whether the bell types the mode's key

    void bell() override {
        MemoryBackend::bell();
        if (oncomplete) oncomplete();
        if (askagain) typekey(0, modescan());
    }

    // F5, F6 or F7: the scan code that switches to the mode in force.
    static int modescan() {
        switch (getmaxy()) {
            case 199:
                return 63;
            case 349:
                return 64;
            default:
                return 65;
        }
    }
};
