// The text console and the keyboard, on the terminal the program was started from (or the
// window's keyboard while graphics are on). Colours and cursor moves become ANSI sequences on
// a terminal and plain text on a pipe; code page 437 bytes come out as UTF-8.
#pragma once

#include <cstdarg>
#include <string_view>

struct text_info {
    unsigned char winleft, wintop, winright, winbottom;
    unsigned char attribute, normattr;
    unsigned char currmode, screenheight, screenwidth;
    unsigned char curx, cury;
};
static_assert(sizeof(text_info) == 11);

enum { C80 = 3 };

/// Whether a key is waiting (the keyboard buffer in graphics mode, the terminal in text mode).
int kbhit();
/// The next key's code, waiting for one: a character, or 0 and then a function key's scan
/// code; -1 at the end of input.
int getch();
/// No key is read from the terminal for now: it has its own modes back (it is raw only while
/// keys are read from it), so that a stop, a kill or a crash later leaves it as it was.
void textkeysdone();
/// Waits ms milliseconds, the window staying alive.
void delay(unsigned ms);

void clrscr();
void textmode(int mode);
void gotoxy(int x, int y);
int wherex();
int wherey();
void gettextinfo(text_info* info);
/// The colours of what is written next: foreground in bits 0-3, background in bits 4-7.
void textattr(int attribute);
int putch(int c);  // c is a code page 437 byte
int cprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
/// Text in UTF-8 without control characters (a name made visible), written like putch, a cell
/// per character, the bytes as they are. The characters written.
int cpututf8(std::string_view text);

/// Standard output, unbuffered: puts, printf and fputc(c, stdout) of the console.
int conputs(const char* text);
int conprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int conputc(int c);

/// Back to the state at start-up (cursor 1,1, attribute 7, no key pending); for tests.
void resetconsole();
