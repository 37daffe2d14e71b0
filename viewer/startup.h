// The program's spine: start-up, the endless drawing loop, the ways out.
#pragma once

void setprogdir();
int quormain(int argc, char** argv);
[[noreturn]] void quitprogram(int code);
[[noreturn]] void showhelp();
