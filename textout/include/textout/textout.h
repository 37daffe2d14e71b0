// Formatted text with inline markup on the console (^Cfb colour, ^Mccrr cursor), and
// formatted text at a pixel position on the graphics screen.
#pragma once

#include <cstdarg>

/// Formats into a 2561-byte buffer (a longer text is cut), then writes it to the console
/// with its markup carried out: ^Cfb sets the foreground and background colours (hexadecimal
/// digits, '.' keeps one), ^Mccrr moves the cursor to column cc, row rr ('..' keeps one), and
/// a line end is written as a carriage return and a line feed. The characters written.
int mprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int vmprintf(const char* fmt, va_list args);

/// Formats into a 257-byte buffer (a longer text is cut) and draws it at (x, y) in colour
/// with the text settings in force; markup is not interpreted. The characters kept.
int gprintf(int colour, int x, int y, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
int vgprintf(int colour, int x, int y, const char* fmt, va_list args);

/// The upper-case hexadecimal digit of 0..15.
char hexdigit(int v);
