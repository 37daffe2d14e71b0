// The one lookup of a VIEW for the viewer and quor-render: the names tried for an argument in
// each state of the directory for views, the file they find, and what the directory is; which
// copy keeps its views per user, and where; the names views are saved under.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tests/support/view_candidates.h"
#include "userfiles/viewfile.h"
#include "userfiles/viewsdir.h"

namespace {

namespace fs = std::filesystem;

TEST(ViewCandidates, TheNamesInEachStateOfTheDirectoryForViews) {
    const struct {
        const char* what;
        std::string views;  // empty: none
        bool made;
        std::string argument;
        std::vector<ViewCandidate> names;
    } cases[] = {
        {"a name",
         "/v",
         true,
         "deep",
         {{"/v/deep", "deep", true},
          {"/v/deep.QRG", "deep.QRG"},
          {"/v/QUOR0000.QRG", "QUOR0000.QRG"},
          {"/s/deep", "deep", true}}},
        {"a number and more",
         "/v",
         true,
         "1x",
         {{"/v/1x", "1x", true},
          {"/v/1x.QRG", "1x.QRG"},
          {"/v/QUOR0001.QRG", "QUOR0001.QRG"},
          {"/s/1x", "1x", true}}},
        {"one dash",
         "/v",
         true,
         "-5",
         {{"/v/-5", "-5", true},
          {"/v/-5.QRG", "-5.QRG"},
          {"/v/QUOR-005.QRG", "QUOR-005.QRG"},
          {"/s/-5", "-5", true}}},
        {"started in the directory for views",
         "/s",
         true,
         "deep",
         {{"/s/deep", "deep", true},
          {"/s/deep.QRG", "deep.QRG"},
          {"/s/QUOR0000.QRG", "QUOR0000.QRG"}}},
        {"a relative path",
         "/v",
         true,
         "sub/x.QRG",
         {{"/v/sub/x.QRG", "sub/x.QRG", true},
          {"/v/sub/x.QRG.QRG", "sub/x.QRG.QRG"},
          {"/v/QUOR0000.QRG", "QUOR0000.QRG"},
          {"/s/sub/x.QRG", "sub/x.QRG", true}}},
        {"a full path",
         "/v",
         true,
         "/d/x",
         {{"/d/x", "/d/x", true},
          {"/d/x.QRG", "/d/x.QRG"},
          {"/v//d/x", "/v//d/x"},
          {"/v//d/x.QRG", "/v//d/x.QRG"},
          {"/v/QUOR0000.QRG", "QUOR0000.QRG"}}},
        // Nothing can be in a directory not made yet; a full path is tried, with .QRG too.
        {"the directory not made yet", "/v", false, "deep", {{"/s/deep", "deep", true}}},
        {"a full path, the directory not made yet",
         "/v",
         false,
         "/d/x",
         {{"/d/x", "/d/x", true}, {"/d/x.QRG", "/d/x.QRG"}}},
        // Without a directory for views, names without one are where the program started.
        {"no directory for views",
         "",
         true,
         "23",
         {{"/s/23", "23", true}, {"/s/23.QRG", "23.QRG"}, {"/s/QUOR0023.QRG", "QUOR0023.QRG"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(viewcandidates(c.views, c.made, "/s", c.argument), c.names);
    }
}

std::string markedview(float mark) {
    const ViewBytes bytes = encodeview({kBuiltinView.range, mark});
    return {bytes.begin(), bytes.end()};
}

// The first candidate that holds a view gives it. A file there that holds none ends the search,
// named as the viewer shows it; a directory is passed over, and so is a FIFO unless it is the
// argument itself; with nothing found, the reason the argument as typed could not be read.
TEST(ViewCandidates, TheFileTheyFind) {
    const ScratchDir scratch("quor-viewsdir");
    const fs::path views = scratch / "views", start = scratch / "start";
    using Outcome = ViewFound::Outcome;
    const struct {
        const char* what;
        std::vector<std::string> files;  // "v:" in views, "s:" in start; "/" ends a directory,
                                         // "|" a FIFO, "!" a file that is no view
        std::string argument;
        Outcome outcome;
        std::string file;  // the file found or refused, as shown; or the reason for missing
        float mark = 0;    // the view found: the number of its file, from 1
    } cases[] = {
        {"the numbered view", {"v:QUOR0023.QRG"}, "23", Outcome::found, "QUOR0023.QRG", 1},
        {"the directory for views first",
         {"s:both", "v:both.QRG"},
         "both",
         Outcome::found,
         "both.QRG",
         2},
        {"the name as typed last", {"s:deep.QRG"}, "deep.QRG", Outcome::found, "deep.QRG", 1},
        {"no .QRG from the start directory",
         {"s:deep.QRG"},
         "deep",
         Outcome::missing,
         "No such file or directory"},
        {"a file that is no view ends the search",
         {"v:bad.QRG!", "s:bad"},
         "bad",
         Outcome::unusable,
         "bad.QRG"},
        {"a directory is passed over",
         {"v:23/", "v:QUOR0023.QRG"},
         "23",
         Outcome::found,
         "QUOR0023.QRG",
         2},
        {"a FIFO made from the name is passed over",
         {"v:23.QRG|", "v:QUOR0023.QRG"},
         "23",
         Outcome::found,
         "QUOR0023.QRG",
         2},
        {"a FIFO under the name itself is refused", {"v:pipe|"}, "pipe", Outcome::unusable, "pipe"},
        {"typed from the start directory", {"s:pipe|"}, "pipe", Outcome::unusable, "pipe"},
        {"the start directory's reason", {"s:dir/"}, "dir", Outcome::missing, "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(views);
        fs::remove_all(start);
        fs::create_directories(views);
        fs::create_directories(start);
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            std::string name = c.files[i].substr(2);
            const char kind = name.back();
            if (kind == '/' || kind == '|' || kind == '!') name.pop_back();
            const fs::path file = (c.files[i][0] == 'v' ? views : start) / name;
            if (kind == '/') {
                fs::create_directories(file);
            } else if (kind == '|') {
                ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
            } else {
                std::ofstream(file, std::ios::binary)
                    << (kind == '!' ? std::string("short") : markedview(static_cast<float>(i + 1)));
            }
        }
        const ViewFound found =
            findview(viewcandidates(views.string(), true, start.string(), c.argument));
        EXPECT_EQ(found.outcome, c.outcome);
        if (c.outcome == Outcome::missing) {
            EXPECT_EQ(found.error, c.file);
        } else {
            EXPECT_EQ(found.file.shown, c.file);
        }
        if (c.outcome == Outcome::found) {
            EXPECT_EQ(found.record.zoom, c.mark);
        }
    }
}

TEST(ViewCandidates, WhatTheDirectoryForViewsIs) {
    const ScratchDir scratch("quor-viewsdir");
    fs::create_directories(scratch / "dir");
    std::ofstream(scratch / "file") << "x";
    fs::create_symlink(scratch / "gone", scratch / "dangling");
    fs::create_symlink(scratch / "dir", scratch / "link");
    EXPECT_EQ(viewsdirstate((scratch / "dir").string()), ViewsDirState::ready);
    EXPECT_EQ(viewsdirstate((scratch / "link").string()), ViewsDirState::ready);
    EXPECT_EQ(viewsdirstate((scratch / "none").string()), ViewsDirState::absent);
    EXPECT_EQ(viewsdirstate((scratch / "none/deeper").string()), ViewsDirState::absent);
    EXPECT_EQ(viewsdirstate((scratch / "file").string()), ViewsDirState::unusable);
    EXPECT_EQ(viewsdirstate((scratch / "file/below").string()), ViewsDirState::unusable);
    // A dangling link is something: the first save could not make the directory there.
    EXPECT_EQ(viewsdirstate((scratch / "dangling").string()), ViewsDirState::unusable);
}

TEST(ViewDirectory, InstalledAndUnwritableCopiesKeepTheirViewsPerUser) {
    const struct {
        const char* exedir;
        bool writable;
        bool peruser;
    } cases[] = {
        {"/usr/bin", true, true},                     // installed: even root, who may write there
        {"/usr/bin", false, true},                    // installed
        {"/home/u/quor/build/release", true, false},  // a build tree or an unpacked copy
        {"/opt/quor", false, true},                   // a directory this user cannot write to
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exedir);
        EXPECT_EQ(viewsperuser(c.exedir, "/usr/bin", c.writable), c.peruser);
    }
}

TEST(ViewDirectory, XdgDataHomeOnlyWhenAbsoluteThenHome) {
    const struct {
        const char* xdg;
        const char* home;
        const char* dir;
    } cases[] = {
        {"/data", "/home/u", "/data/quor"},
        {nullptr, "/home/u", "/home/u/.local/share/quor"},
        {"", "/home/u", "/home/u/.local/share/quor"},
        {"data", "/home/u", "/home/u/.local/share/quor"},  // relative: ignored
        {nullptr, nullptr, ""},
        {"data", "home", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " " + (c.home ? c.home : "(unset)"));
        EXPECT_EQ(userviewdir(c.xdg, c.home), c.dir);
    }
}

// Without HOME, the home of the password database.
TEST(ViewDirectory, HomeFromThePasswordDatabaseWhenHomeIsUnset) {
    const char* saved = std::getenv("HOME");
    const std::string was = saved != nullptr ? saved : "";
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    const std::string database = entry->pw_dir;
    for (const char* home : {static_cast<const char*>(nullptr), "", "/somewhere/else"}) {
        SCOPED_TRACE(home == nullptr ? "unset" : home);
        if (home == nullptr) {
            unsetenv("HOME");
        } else {
            setenv("HOME", home, 1);
        }
        EXPECT_EQ(homedirectory(), home != nullptr && *home != '\0' ? home : database);
    }
    if (saved != nullptr) {
        setenv("HOME", was.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
}

// The numbered names the viewer saves under and quor-render and the viewer look for: four
// digits at least, padded with zeros after the sign.
TEST(SavedNames, FourDigitsAtLeastPaddedAfterTheSign) {
    const struct {
        int n;
        const char* view;
        const char* picture;
    } cases[] = {
        {1, "QUOR0001.QRG", "QUOR0001.png"},
        {kHighestViewNumber, "QUOR9999.QRG", "QUOR9999.png"},
        {0, "QUOR0000.QRG", "QUOR0000.png"},
        {-5, "QUOR-005.QRG", "QUOR-005.png"},
        {32767, "QUOR32767.QRG", "QUOR32767.png"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(savedviewname(c.n), c.view);
        EXPECT_EQ(savedpicturename(c.n), c.picture);
    }
}

}  // namespace
