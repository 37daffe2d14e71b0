// Lets a test take the heap away from mprintf's colour codes, to reach the out-of-memory
// stop without exhausting the real heap. Not for use by the program.
#pragma once

extern bool mprintfnomemory;  // when set, every colour code finds the heap exhausted
