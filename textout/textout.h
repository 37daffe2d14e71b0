// Formatted text with inline markup on the console (^Cfb colour, ^Mccrr cursor), and
// formatted text at a pixel position on the graphics screen.
#pragma once

#include <cstdarg>

int mprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int vmprintf(const char* format, va_list args);
int gprintf(int colour, int x, int y, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int vgprintf(int colour, int x, int y, const char* format, va_list args);
char hexdigit(int v);
