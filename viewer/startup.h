// The program's spine: the directories at start-up, then the range file, the graphics check
// and the endless drawing loop.
#pragma once

/// Records the start-up directory in startdir, makes the program's own directory current and
/// records it in progdir.
void setprogdir();

/// The program after the platform is set up: a range file named by argv[1], the graphics
/// check (2 when there is no display), then drawfractal for ever.
int quormain(int argc, char** argv);
