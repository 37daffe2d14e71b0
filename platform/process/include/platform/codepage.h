// Text between the program's code page and UTF-8: code page 437, whose glyphs the PC showed
// for every byte and whose letters the window's font draws, and UTF-8 as names are typed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

/// The Unicode character code page 437 shows for a byte.
char32_t codepagechar(unsigned char byte);
/// The byte that shows u in code page 437; 0 when none does (0 itself shows as a blank).
unsigned char codepagebyte(char32_t u);

/// u in UTF-8, appended to out.
void appendutf8(std::string& out, char32_t u);
/// The length of the well-formed UTF-8 character at text[at], and the character in *u; 0 when
/// the bytes there are none (a stray or missing continuation, an overlong form, a surrogate,
/// past U+10FFFF).
std::size_t utf8char(std::string_view text, std::size_t at, char32_t* u);

}  // namespace platform
