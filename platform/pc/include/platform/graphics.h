// The 16-colour graphics operations the viewer draws with, over the shared framebuffer.
// Names and numbers are those of the classic PC graphics interface: driver 9 is VGA,
// modes 0, 1, 2 are 640x200, 640x350 and 640x480.
#pragma once

#include <string>
#include <string_view>

enum { VGA = 9 };
enum { VGALO = 0, VGAMED = 1, VGAHI = 2 };
enum { SOLID_LINE = 0, DOTTED_LINE = 1, DASHED_LINE = 3, NORM_WIDTH = 1, THICK_WIDTH = 3 };
enum { SOLID_FILL = 1 };
enum { SMALL_FONT = 2, HORIZ_DIR = 0 };
enum { LEFT_TEXT = 0, CENTER_TEXT = 1, RIGHT_TEXT = 2, BOTTOM_TEXT = 0, TOP_TEXT = 2 };

/// The driver and the font are built into the program; these stand for them.
struct BuiltinDriver;
struct BuiltinFont;
extern const BuiltinDriver builtinvgadriver;
extern const BuiltinFont builtinsmallfont;
int registerbgidriver(const BuiltinDriver& driver);
int registerbgifont(const BuiltinFont& font);

void detectgraph(int* driver, int* mode);  // VGA/VGAHI only when a real window can be opened
/// Graphics on in *mode (VGAHI when none is given): the screen cleared, the drawing state and
/// the pointer reset.
void initgraph(int* driver, int* mode, const char* path);
/// Another mode (VGALO, VGAMED, VGAHI): the screen cleared, the drawing state and the pointer
/// reset.
void setgraphmode(int mode);
/// Back to text mode; closegraph does the same for good.
void restorecrtmode();
void closegraph();
/// The last column and row of the mode's screen.
int getmaxx();
int getmaxy();

void cleardevice();
void putpixel(int x, int y, int colour);
int getpixel(int x, int y);
void setcolor(int colour);
int getcolor();
/// SOLID_LINE, DOTTED_LINE or DASHED_LINE, NORM_WIDTH or THICK_WIDTH; pattern is not used.
void setlinestyle(int style, unsigned pattern, int thickness);
void line(int x1, int y1, int x2, int y2);
void rectangle(int left, int top, int right, int bottom);
void setfillstyle(int pattern, int colour);
/// A filled rectangle without outline, in the fill colour.
void bar(int left, int top, int right, int bottom);
/// The font (SMALL_FONT, or 0 for the default font), horizontal or turned a quarter to the
/// left, and its size (size 4 of the small font draws one font unit per pixel).
void settextstyle(int font, int direction, int size);
/// Where outtextxy puts its text relative to (x, y): LEFT_TEXT, CENTER_TEXT or RIGHT_TEXT;
/// BOTTOM_TEXT, 1 (centred) or TOP_TEXT.
void settextjustify(int horizontal, int vertical);
int textheight(const char* text);
int textwidth(const char* text);
void outtextxy(int x, int y, const char* text);

namespace platform {

/// Drawing state as initgraph leaves it: colour 15, solid thin lines, solid fill in 15,
/// default text settings.
void resetdrawingstate();

/// Called after every putpixel (the test double's recorder); nullptr for none.
using PutPixelHook = void (*)(int x, int y, int colour);
void setputpixelhook(PutPixelHook hook);

/// Called with the text of every outtextxy (the test double's recorder); nullptr for none.
using TextHook = void (*)(const char* text);
void settexthook(TextHook hook);

/// Text in UTF-8 (a name, a path) as the bytes outtextxy draws: each character the small font
/// has at its byte of code page 437, and '?' for any other, for a control character and for a
/// byte that is no UTF-8.
std::string fonttext(std::string_view utf8);

}  // namespace platform
