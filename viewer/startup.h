// The program's spine: start-up, the endless drawing loop, the ways out.
#pragma once

#include <string>

// Makes the program's directory current and records it, and the start-up directory. The
// installed copy, and one whose directory cannot be written, keeps its views per user
// instead: that directory is created and takes the program directory's place.
void setprogdir();
// The same with the install directory for programs given (the build's own by default).
void setprogdir(const std::string& installdir);

// Whether a copy running from exedir keeps its views in the per-user directory: it is the
// installed copy (exedir is installdir, both resolved) or it cannot write to exedir.
bool viewsperuser(const std::string& exedir, const std::string& installdir, bool writable);
// $XDG_DATA_HOME/quor when that is an absolute path, otherwise $HOME/.local/share/quor;
// empty when HOME is no absolute path either. Null stands for an unset variable.
std::string userviewdir(const char* xdgdatahome, const char* home);

int quormain(int argc, char** argv);
[[noreturn]] void quitprogram(int code);
[[noreturn]] void showhelp();
