// Range files: the four edges and the zoom level, 44 bytes, loaded at start-up from the
// command line and saved with F2 under the next free number.
#pragma once

void loadrange(char** argv);
void saverange();
