// Lets a test take the heap away from mprintf's colour codes, to reach the out-of-memory
// stop without exhausting the real heap, and read the text gprintf drew last.
// Not for use by the program.
#pragma once

extern bool mprintfnomemory;  // when set, every colour code finds the heap exhausted

const char* lastgprintftext();  // the bytes of gprintf's buffer, as the last call left them
