#include "viewer/commands.h"

#include "platform/console.h"
#include "viewer/startup.h"

// Minimal command handling until the full command table lands: Esc quits, Space goes on.
std::int16_t handleinput() {
    for (;;) {
        if (kbhit()) {
            int key = getch();
            if (key == 0) key = getch() - 256;
            if (key == 27) quitprogram(0);
            if (key == 32) return 1;
        }
        delay(1);
    }
}

void clearstatus() {}
