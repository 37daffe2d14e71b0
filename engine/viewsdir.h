// Where saved views are kept: the program's own directory, or the per-user one for the
// installed copy; for the viewer at start-up and for quor-render, which looks for views there
// (beside the views read from files, engine/viewfile.h).
#pragma once

#include <string>

/// Whether a copy running from exedir keeps its views in the per-user directory: it is the
/// installed copy (exedir is installdir, both resolved) or it cannot write to exedir.
bool viewsperuser(const std::string& exedir, const std::string& installdir, bool writable);
/// $XDG_DATA_HOME/quor when that is an absolute path, otherwise $HOME/.local/share/quor;
/// empty when HOME is no absolute path either. Null stands for an unset variable.
std::string userviewdir(const char* xdgdatahome, const char* home);
/// $HOME, or the password database's home for the user when HOME is unset or empty.
std::string homedirectory();

/// The directory the viewer keeps saved views in, found without making or entering it: the
/// per-user one for the copy installed in installdir (or one that cannot write its own
/// directory), the program's own directory otherwise; empty when there is none.
std::string viewsdirectory(const std::string& installdir);
