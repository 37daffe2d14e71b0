// The program's spine once the directories are set (viewer/directories.h): the range file,
// the graphics check and the endless drawing loop.
#pragma once

/// The program after the platform is set up: a range file named by argv[1], the graphics
/// check (2 when there is no display), then drawfractal for ever.
int quormain(int argc, char** argv);
