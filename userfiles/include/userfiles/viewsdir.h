// Where saved views are kept: the program's own directory, or the per-user one for the
// installed copy; the names they are saved under; for the viewer at start-up and for
// quor-render, which look for views there by the same names (beside the views read from files,
// userfiles/viewfile.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// Whether a copy running from exedir keeps its views in the per-user directory: it is the
/// installed copy (exedir is installdir, both resolved) or it cannot write to exedir.
bool viewsperuser(const std::string& exedir, const std::string& installdir, bool writable);
/// $XDG_DATA_HOME/quor when that is an absolute path, otherwise $HOME/.local/share/quor;
/// empty when HOME is no absolute path either. Null stands for an unset variable.
std::string userviewdir(const char* xdgdatahome, const char* home);
/// $HOME, or the password database's home for the user when HOME is unset or empty.
std::string homedirectory();

/// Where a copy of the program in exedir (absolute, without links) keeps its saved views,
/// found without making or entering the directory: the per-user one for the copy installed in
/// installdir (or one that cannot write exedir), exedir otherwise.
struct ViewsPlace {
    std::string dir;       // empty when there is none, and why says why
    bool peruser = false;  // the per-user directory, not exedir
    std::string why;
};
ViewsPlace viewsplace(const std::string& exedir, const std::string& installdir);
/// The same for the running program: its own directory, or the per-user one.
std::string viewsdirectory(const std::string& installdir);

/// Makes the per-user directory for views (mode 0700, with its parents) when it is not there,
/// and enters it. False with the reason otherwise.
bool enterviewsdir(const std::string& dir, std::string& reason);

/// What is found at the per-user directory for views: a directory that can be entered, nothing
/// at all (not even a dangling link: the first save makes it), or something that cannot serve.
enum class ViewsDirState { ready, absent, unusable };
ViewsDirState viewsdirstate(const std::string& dir);

/// The highest number of a saved view: its name has four digits.
constexpr int kHighestViewNumber = 9999;
/// The number n as saved views' names carry it: at least four digits, padded with zeros after
/// its sign (0023, -005, 32767).
std::string savednumber(int n);
/// The name of saved view n, QUOR0023.QRG, and of the picture saved with it, QUOR0023.png.
std::string savedviewname(int n);
std::string savedpicturename(int n);
/// What a range file's name may end in, which the name of a VIEW may leave out.
inline constexpr const char* kViewExtension = ".QRG";

/// The number of a saved view that a VIEW argument gives: blanks, a sign and the leading digits,
/// summed in 32 bits of which the low 16 are the PC's integer (70000 gives 4464, 65535 gives
/// -1); no digits give 0.
std::int16_t viewargumentnumber(const std::string& argument);

/// One name a VIEW argument is looked for under.
struct ViewCandidate {
    std::string name;  // the file, with its directory
    /// As the viewer's messages name it: the argument as typed for the argument itself, a name
    /// in the directory for views without the directory (QUOR0023.QRG), any other in full.
    std::string shown;
    /// The argument itself (as it stands in the directory for views, absolute, or from the
    /// start directory) rather than a name made from it: what is there and is no regular file
    /// is refused rather than passed over.
    bool typed = false;

    bool operator==(const ViewCandidate&) const = default;
};

/// The names a VIEW argument is looked for under, in order, each once. First the six of a
/// saved view: the argument, the argument with .QRG, the same two in viewsdir, then
/// QUOR%04d.QRG of its number (viewargumentnumber) and the same in viewsdir; a name without a
/// directory among them stands for one in viewsdir (in startdir when viewsdir is empty: there
/// is no directory for views). Then the argument as typed from startdir. Names in viewsdir are
/// left out while it is not made yet (made false: nothing can be there), and so is a name
/// longer than the system takes (PATH_MAX with its NUL), rather than cut short. The same for
/// the viewer and quor-render, which differ only in the directories they pass.
std::vector<ViewCandidate> viewcandidates(const std::string& viewsdir, bool made,
                                          const std::string& startdir, const std::string& argument);
