// quor-render's command line read in-process: what each list of arguments gives, the mode and
// size limits, the movie's frames and their names, and the first usage error of a list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/options.h"

namespace {

RenderOptions parse(std::vector<std::string> args) {
    args.insert(args.begin(), "quor-render");
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return parserenderoptions(static_cast<int>(args.size()), argv.data());
}

TEST(RenderOptions, WhatEachListGives) {
    const struct {
        std::vector<std::string> args;
        int width, height;
        std::string view, output;
        bool movie = false;
        int first = 0, last = -1;
    } cases[] = {
        {{}, 640, 480, "", "quor.png"},
        {{"--mode", "0"}, 640, 200, "", "quor.png"},
        {{"--mode=1", "v.QRG"}, 640, 350, "v.QRG", "quor.png"},
        {{"--size", "65535x1", "-o", "-"}, 65535, 1, "", "-"},
        {{"--size=3X4"}, 3, 4, "", "quor.png"},
        // A name with one dash is a VIEW, and after "--" so is anything.
        {{"-5"}, 640, 480, "-5", "quor.png"},
        {{"--", "--fit"}, 640, 480, "--fit", "quor.png"},
        {{"--frames", "12", "-o", "f%02d.png", "23"}, 640, 480, "23", "f%02d.png", true, 0, 11},
        {{"--frames=12", "--frame-range", "3-5", "-o", "f%d.png"},
         640,
         480,
         "",
         "f%d.png",
         true,
         3,
         5},
        // A stream is one file, quor.y4m unless named.
        {{"--frames", "2", "--format", "y4m"}, 640, 480, "", "quor.y4m", true, 0, 1},
        {{"--frames", "1", "-o", "one.png"}, 640, 480, "", "one.png", true, 0, 0},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const RenderOptions o = parse(c.args);
        EXPECT_EQ(o.error, "");
        EXPECT_EQ(o.width, c.width);
        EXPECT_EQ(o.height, c.height);
        EXPECT_EQ(o.view, c.view);
        EXPECT_EQ(o.output, c.output);
        EXPECT_EQ(o.movie, c.movie);
        EXPECT_EQ(o.first, c.first);
        EXPECT_EQ(o.last, c.last);
    }
}

// The first problem in the list is the one told, and --help or --version stops the reading.
TEST(RenderOptions, TheFirstUsageErrorOrAnswer) {
    const struct {
        std::vector<std::string> args;
        std::string error;
        bool help = false;
    } cases[] = {
        {{"--mode", "3"}, "bad mode '3': want 0, 1 or 2"},
        {{"--size", "65536x1"}, "bad size '65536x1': want WxH, each from 1 to 65535"},
        {{"--mode", "1", "--size", "8x8"}, "--mode and --size exclude each other"},
        {{"-o"}, "-o needs a value"},
        {{"a", "b"}, "more than one VIEW: 'a' and 'b'"},
        {{"--bogus", "--help"}, "unknown option '--bogus'"},
        {{"--help", "--bogus"}, "", true},
        {{"--frames", "2", "--counts", "c.pgm", "-o", "f%d.png"},
         "--counts is for one picture, not a movie"},
        {{"--from", "a"}, "--from and --frame-range need --frames"},
        {{"--frames", "3", "-o", "f.png"},
         "-o 'f.png' has no frame number for 3 frames: name them like frames/f%05d.png"},
        {{"--frames", "3", "-o", "f%d/x.png"},
         "bad PATTERN 'f%d/x.png': the frame number belongs in the file's name, not in a "
         "directory"},
        {{"--frames", "2", "--format", "y4m", "--resume"},
         "--resume is for PNG frames, not a y4m stream"},
        {{"-o", "same", "--counts", "./same"},
         "the picture and the counts cannot go to the same file"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const RenderOptions o = parse(c.args);
        EXPECT_EQ(o.error, c.error);
        EXPECT_EQ(o.help, c.help);
    }
    EXPECT_TRUE(parse({"--version", "--mode", "9"}).version);
}

// A frame's number padded to the pattern's width, with zeros or blanks, never cut short.
TEST(RenderOptions, FrameNamesPadTheNumber) {
    const struct {
        const char* pattern;
        int frame;
        const char* name;
    } cases[] = {
        {"f%05d.png", 42, "f00042.png"},
        {"f%5d.png", 42, "f   42.png"},
        {"f%2d.png", 12345, "f12345.png"},
        {"%d%%.png", 7, "7%.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const RenderOptions o = parse({"--frames", "2", "-o", c.pattern});
        ASSERT_EQ(o.error, "");
        EXPECT_EQ(o.pattern.name(c.frame), c.name);
    }
}

}  // namespace
