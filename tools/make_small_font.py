#!/usr/bin/env python3
"""Builds the small stroked font, font_data.cpp of the platform_pc library, from the glyphs drawn
below.

    tools/make_small_font.py FILE           writes the font's C++ to FILE
    tools/make_small_font.py --check FILE   exits 1 when FILE is not what this writes
    tools/make_small_font.py --preview      every glyph as the program draws it at size 4

The C++ comes out in .clang-format's layout (a point a line, the glyph table's comments in one
column), so that the committed file is this script's output byte for byte; a test checks it.

Each glyph is drawn as pixels at size 4 (one font unit per pixel): capitals and digits are
8 rows high from the baseline up, lower case 6, descenders 2 below. Besides ASCII the font has
the accented letters of code page 437, at their bytes of that code page. The pixels are turned
into a few pen strokes (straight runs, joined where they touch), so the program draws
exactly these pixels at size 4 and scaled strokes at other sizes.
"""
import sys

GAP = 1  # empty columns after each glyph
SPACE_ADVANCE = 4

# char: (row of the first line, relative to the baseline; lines of '#' and '.')
GLYPHS = {
    "!": (-7, "# # # # # # . #"),
    '"': (-7, "#.# #.# #.#"),
    "#": (-6, ".#.#. .#.#. ##### .#.#. ##### .#.#. .#.#."),
    "$": (-7, "..#.. .#### #.#.. #.#.. .###. ..#.# ..#.# ####. ..#.."),
    "%": (-7, "##... ##..# ...#. ..#.. ..#.. .#... #..## ...##"),
    "&": (-7, ".##.. #..#. #..#. .##.. #.#.# #..#. #..#. .##.#"),
    "'": (-7, "# # #"),
    "(": (-7, "..# .#. #.. #.. #.. #.. #.. .#. ..#"),
    ")": (-7, "#.. .#. ..# ..# ..# ..# ..# .#. #.."),
    "*": (-6, "..#.. #.#.# .###. #.#.# ..#.."),
    "+": (-5, "..#.. ..#.. ##### ..#.. ..#.."),
    ",": (-1, ".# .# #."),
    "-": (-3, "####"),
    ".": (0, "#"),
    "/": (-7, "....# ....# ...#. ..#.. ..#.. .#... #.... #...."),
    "0": (-7, ".###. #...# #...# #...# #...# #...# #...# .###."),
    "1": (-7, "..#.. .##.. #.#.. ..#.. ..#.. ..#.. ..#.. #####"),
    "2": (-7, ".###. #...# ....# ...#. ..#.. .#... #.... #####"),
    "3": (-7, ".###. #...# ....# ..##. ....# ....# #...# .###."),
    "4": (-7, "...#. ..##. .#.#. #..#. ##### ...#. ...#. ...#."),
    "5": (-7, "##### #.... ####. ....# ....# ....# #...# .###."),
    "6": (-7, "..##. .#... #.... ####. #...# #...# #...# .###."),
    "7": (-7, "##### ....# ...#. ...#. ..#.. ..#.. .#... .#..."),
    "8": (-7, ".###. #...# #...# .###. #...# #...# #...# .###."),
    "9": (-7, ".###. #...# #...# #...# .#### ....# ...#. .##.."),
    ":": (-4, "# . . . #"),
    ";": (-4, ".# .. .. .. .# #."),
    "<": (-6, "...# ..#. .#.. #... .#.. ..#. ...#"),
    "=": (-4, "##### ..... #####"),
    ">": (-6, "#... .#.. ..#. ...# ..#. .#.. #..."),
    "?": (-7, ".###. #...# ....# ...#. ..#.. ..#.. ..... ..#.."),
    "@": (-7, ".###. #...# #.### #.#.# #.### #.... #...# .###."),
    "A": (-7, "..#.. .#.#. #...# #...# ##### #...# #...# #...#"),
    "B": (-7, "####. #...# #...# ####. #...# #...# #...# ####."),
    "C": (-7, ".###. #...# #.... #.... #.... #.... #...# .###."),
    "D": (-7, "###.. #..#. #...# #...# #...# #...# #..#. ###.."),
    "E": (-7, "##### #.... #.... ####. #.... #.... #.... #####"),
    "F": (-7, "##### #.... #.... ####. #.... #.... #.... #...."),
    "G": (-7, ".###. #...# #.... #.... #..## #...# #...# .###."),
    "H": (-7, "#...# #...# #...# ##### #...# #...# #...# #...#"),
    "I": (-7, "### .#. .#. .#. .#. .#. .#. ###"),
    "J": (-7, "..### ...#. ...#. ...#. ...#. ...#. #..#. .##.."),
    "K": (-7, "#...# #..#. #.#.. ##... ##... #.#.. #..#. #...#"),
    "L": (-7, "#.... #.... #.... #.... #.... #.... #.... #####"),
    "M": (-7, "#...# ##.## #.#.# #.#.# #...# #...# #...# #...#"),
    "N": (-7, "#...# ##..# ##..# #.#.# #.#.# #..## #..## #...#"),
    "O": (-7, ".###. #...# #...# #...# #...# #...# #...# .###."),
    "P": (-7, "####. #...# #...# #...# ####. #.... #.... #...."),
    "Q": (-7, ".###. #...# #...# #...# #...# #.#.# #..#. .##.#"),
    "R": (-7, "####. #...# #...# #...# ####. #.#.. #..#. #...#"),
    "S": (-7, ".###. #...# #.... .###. ....# ....# #...# .###."),
    "T": (-7, "##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ..#.."),
    "U": (-7, "#...# #...# #...# #...# #...# #...# #...# .###."),
    "V": (-7, "#...# #...# #...# #...# .#.#. .#.#. ..#.. ..#.."),
    "W": (-7, "#...# #...# #...# #...# #.#.# #.#.# ##.## #...#"),
    "X": (-7, "#...# #...# .#.#. ..#.. ..#.. .#.#. #...# #...#"),
    "Y": (-7, "#...# #...# .#.#. ..#.. ..#.. ..#.. ..#.. ..#.."),
    "Z": (-7, "##### ....# ...#. ...#. ..#.. .#... #.... #####"),
    "[": (-7, "### #.. #.. #.. #.. #.. #.. #.. ###"),
    "\\": (-7, "#.... #.... .#... ..#.. ..#.. ...#. ....# ....#"),
    "]": (-7, "### ..# ..# ..# ..# ..# ..# ..# ###"),
    "^": (-7, "..#.. .#.#. #...#"),
    "_": (1, "#####"),
    "`": (-7, "#. .#"),
    "a": (-5, ".###. ....# .#### #...# #...# .####"),
    "b": (-7, "#.... #.... ####. #...# #...# #...# #...# ####."),
    "c": (-5, ".###. #...# #.... #.... #...# .###."),
    "d": (-7, "....# ....# .#### #...# #...# #...# #...# .####"),
    "e": (-5, ".###. #...# ##### #.... #...# .###."),
    "f": (-7, "..## .#.. #### .#.. .#.. .#.. .#.. .#.."),
    "g": (-5, ".#### #...# #...# #...# #...# .#### ....# .###."),
    "h": (-7, "#.... #.... #.##. ##..# #...# #...# #...# #...#"),
    "i": (-7, ".#. ... ##. .#. .#. .#. .#. ###"),
    "j": (-7, "...# .... ..## ...# ...# ...# ...# ...# #..# .##."),
    "k": (-7, "#... #... #..# #.#. ##.. #.#. #..# #..#"),
    "l": (-7, "##. .#. .#. .#. .#. .#. .#. ###"),
    "m": (-5, "##.#. #.#.# #.#.# #.#.# #.#.# #.#.#"),
    "n": (-5, "#.##. ##..# #...# #...# #...# #...#"),
    "o": (-5, ".###. #...# #...# #...# #...# .###."),
    "p": (-5, "####. #...# #...# #...# #...# ####. #.... #...."),
    "q": (-5, ".#### #...# #...# #...# #...# .#### ....# ....#"),
    "r": (-5, "#.##. ##..# #.... #.... #.... #...."),
    "s": (-5, ".#### #.... .###. ....# ....# ####."),
    "t": (-6, ".#.. #### .#.. .#.. .#.. .#.. ..##"),
    "u": (-5, "#...# #...# #...# #...# #..## .##.#"),
    "v": (-5, "#...# #...# #...# .#.#. .#.#. ..#.."),
    "w": (-5, "#...# #...# #.#.# #.#.# #.#.# .#.#."),
    "x": (-5, "#...# .#.#. ..#.. ..#.. .#.#. #...#"),
    "y": (-5, "#...# #...# #...# #...# #...# .#### ....# .###."),
    "z": (-5, "##### ...#. ..#.. .#... #.... #####"),
    "{": (-7, "..# .#. .#. .#. #.. .#. .#. .#. ..#"),
    "|": (-7, "# # # # # # # # #"),
    "}": (-7, "#.. .#. .#. .#. ..# .#. .#. .#. #.."),
    "~": (-4, ".#... #.#.# ...#."),
    "\x7f": (-6, "..#.. .#.#. #...# #...# #...# #...# #####"),  # a small house
}

# The accented letters of code page 437 (the bytes 128 and up), each a letter body under an
# accent of two rows: lower case as drawn above, capitals six rows high so that the accent
# stays within the capitals' height. A cedilla hangs below the baseline.
ACCENTS = {
    "acute": ("...#.", "..#.."), "grave": (".#...", "..#.."), "circumflex": ("..#..", ".#.#."),
    "diaeresis": (".#.#.", "....."), "ring": (".###.", ".#.#."), "tilde": (".##.#", "#..#."),
}
NARROW_ACCENTS = {  # over the dotless i, three columns wide
    "acute": ("..#", ".#."), "grave": ("#..", ".#."), "circumflex": (".#.", "#.#"),
    "diaeresis": ("#.#", "..."),
}
BODIES = {
    "a": GLYPHS["a"][1], "e": GLYPHS["e"][1], "o": GLYPHS["o"][1], "u": GLYPHS["u"][1],
    "n": GLYPHS["n"][1], "y": GLYPHS["y"][1], "i": "##. .#. .#. .#. .#. ###",
    "A": "..#.. .#.#. #...# ##### #...# #...#", "E": "##### #.... ####. #.... #.... #####",
    "O": ".###. #...# #...# #...# #...# .###.", "U": "#...# #...# #...# #...# #...# .###.",
    "N": "#...# ##..# #.#.# #.#.# #..## #...#",
}
ACCENTED = {
    "ü": ("u", "diaeresis"), "é": ("e", "acute"), "â": ("a", "circumflex"),
    "ä": ("a", "diaeresis"), "à": ("a", "grave"), "å": ("a", "ring"), "ê": ("e", "circumflex"),
    "ë": ("e", "diaeresis"), "è": ("e", "grave"), "ï": ("i", "diaeresis"),
    "î": ("i", "circumflex"), "ì": ("i", "grave"), "Ä": ("A", "diaeresis"), "Å": ("A", "ring"),
    "É": ("E", "acute"), "ô": ("o", "circumflex"), "ö": ("o", "diaeresis"), "ò": ("o", "grave"),
    "û": ("u", "circumflex"), "ù": ("u", "grave"), "ÿ": ("y", "diaeresis"),
    "Ö": ("O", "diaeresis"), "Ü": ("U", "diaeresis"), "á": ("a", "acute"), "í": ("i", "acute"),
    "ó": ("o", "acute"), "ú": ("u", "acute"), "ñ": ("n", "tilde"), "Ñ": ("N", "tilde"),
}
CEDILLA = "..#.. .##.."
GLYPHS.update({
    "Ç": (-7, GLYPHS["C"][1] + " " + CEDILLA),
    "ç": (-5, GLYPHS["c"][1] + " " + CEDILLA),
    "ß": (-7, ".##.. #..#. #..#. #.##. #...# #...# #...# #.##."),
    "¿": (-5, "..#.. ..... ..#.. ..#.. .#... #.... #...# .###."),
    "¡": (-5, "# . # # # # # #"),
})
for letter, (base, accent) in ACCENTED.items():
    marks = (NARROW_ACCENTS if base == "i" else ACCENTS)[accent]
    GLYPHS[letter] = (-7, " ".join(marks) + " " + BODIES[base])


def codepage(c):
    """The byte of code page 437 that shows c."""
    return c.encode("cp437")[0]


DIRECTIONS = [(1, 0), (0, 1), (1, 1), (1, -1)]


def pixelsof(top, art):
    return {(x, top + y)
            for y, line in enumerate(art.split())
            for x, c in enumerate(line) if c == "#"}


def runs(pixels):
    # Cover the pixels with straight runs, longest first.
    left, out = set(pixels), []
    while left:
        best = None
        for p in sorted(left):
            for dx, dy in DIRECTIONS:
                a = p
                while (a[0] - dx, a[1] - dy) in pixels:
                    a = (a[0] - dx, a[1] - dy)
                b, length, new = a, 1, int(a in left)
                while (b[0] + dx, b[1] + dy) in pixels:
                    b = (b[0] + dx, b[1] + dy)
                    length += 1
                    new += (b in left)
                if best is None or (new, length) > best[0]:
                    best = ((new, length), a, b, dx, dy)
        _, a, b, dx, dy = best
        q = a
        while True:
            left.discard(q)
            if q == b:
                break
            q = (q[0] + dx, q[1] + dy)
        out.append([a, b] if a != b else [a])
    return out


def touching(p, q):
    return max(abs(p[0] - q[0]), abs(p[1] - q[1])) == 1


def chain(segments):
    # Join runs whose ends touch into one polyline, so that larger sizes stay connected.
    pending, out = list(segments), []
    while pending:
        line = pending.pop(0)
        grown = True
        while grown:
            grown = False
            for i, s in enumerate(pending):
                for cand in (s, s[::-1]):
                    if touching(line[-1], cand[0]):
                        line = line + cand
                    elif touching(cand[-1], line[0]):
                        line = cand + line
                    else:
                        continue
                    del pending[i]
                    grown = True
                    break
                if grown:
                    break
        out.append(line)
    return out


def raster(strokes):
    # The pixels the program draws: the same line rule as strokeline in graphics.cpp.
    pixels = set()
    for s in strokes:
        pixels.add(s[0])
        for (x1, y1), (x2, y2) in zip(s, s[1:]):
            dx, dy = abs(x2 - x1), abs(y2 - y1)
            sx, sy = (1 if x2 >= x1 else -1), (1 if y2 >= y1 else -1)
            n, m = max(dx, dy), min(dx, dy)
            for t in range(n + 1):
                minor = (2 * t * m + n) // (2 * n)
                pixels.add((x1 + sx * t, y1 + sy * minor) if dx >= dy else
                           (x1 + sx * minor, y1 + sy * t))
    return pixels


def preview(glyphs, ascent, descent):
    for i in range(0, len(glyphs), 12):
        group = glyphs[i:i + 12]
        names = [repr(bytes([code]).decode("cp437")) for code, _, _ in group]
        header = "".join(name.ljust(max(adv, 7) + 1) for name, (_, _, adv) in zip(names, group))
        print("    " + header)
        rasters = [raster(strokes) for _, strokes, _ in group]
        for y in range(-ascent, descent + 1):
            row = "".join("".join("#" if (x, y) in r else "." for x in range(max(adv, 7))) + " "
                          for r, (_, _, adv) in zip(rasters, group))
            print(f"{y:3d} {row}")
        print()


def main():
    glyphs = []
    drawn = {codepage(c): c for c in GLYPHS}
    for code in range(32, 256):
        if code == 32:
            glyphs.append((code, [], SPACE_ADVANCE))
            continue
        if code not in drawn:
            glyphs.append((code, None, 0))  # none in the font
            continue
        pixels = pixelsof(*GLYPHS[drawn[code]])
        strokes = chain(runs(pixels))
        assert raster(strokes) == pixels, drawn[code]
        glyphs.append((code, strokes, max(x for x, _ in pixels) + 1 + GAP))
    shown = [g for g in glyphs if g[1] is not None]

    ascent = -min(y for _, st, _ in shown for s in st for _, y in s)
    descent = max(y for _, st, _ in shown for s in st for _, y in s)
    if "--preview" in sys.argv:
        preview(shown, ascent, descent)
        return

    out = ["// Generated by tools/make_small_font.py, where the glyphs are drawn; regenerate "
           "rather", "// than edit.", "", '#include "platform/font.h"', "",
           "namespace platform {", "",
           f"const int kFontAscent = {ascent};", f"const int kFontDescent = {descent};", "",
           "const FontPoint kFontPoints[] = {"]
    table, first = [], 0
    for code, strokes, adv in glyphs:
        if strokes is None:
            table.append((0, first, 0, f"{code}, none"))
            continue
        pts = []
        for k, s in enumerate(strokes):
            if k:
                pts.append("{kPenUp, 0}")
            pts.extend(f"{{{x}, {y}}}" for x, y in s)
        label = (repr(chr(code)) if code < 127 else "127, a house" if code == 127 else
                 f"{code}, {bytes([code]).decode('cp437')}")
        if pts:
            out.append(f"    // {label}")
            out.extend(f"    {p}," for p in pts)
        table.append((adv, first, len(pts), label))
        first += len(pts)
    out += ["};", "", "const FontGlyph kFontGlyphTable[kFontGlyphs] = {"]
    entries = [(f"    {{{adv}, {f}, {n}}},", label) for adv, f, n, label in table]
    width = max(len(entry) for entry, _ in entries)
    out += [f"{entry:<{width}}  // {label}" for entry, label in entries]
    out += ["};", "", "}  // namespace platform", ""]
    text = "\n".join(out)

    if sys.argv[1:2] == ["--check"]:
        with open(sys.argv[2], encoding="utf-8") as f:
            if f.read() != text:
                sys.exit(f"{sys.argv[2]} is not what tools/make_small_font.py writes")
    elif len(sys.argv) == 2:
        with open(sys.argv[1], "w", encoding="utf-8") as f:
            f.write(text)
    else:
        sys.exit("usage: tools/make_small_font.py FILE | --check FILE | --preview")


if __name__ == "__main__":
    main()
