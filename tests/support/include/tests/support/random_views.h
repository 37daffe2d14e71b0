// Views of every kind at random, for the tests that hold the rows of a picture against
// escapecount: shallow, deep, interiors, escaping, near the ends of the doubles, and so deep that
// neighbouring columns share their reals.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "engine/viewrecord.h"

struct SampleView {
    const char* kind;
    ViewRecord record;
    int width, height;
};

/// A view w wide and h high around (x, y); x and y are any reals, w and h doubles.
inline Range around(Real x, Real y, double w, double h) {
    return {x - Real(w / 2), y + Real(h / 2), x + Real(w / 2), y - Real(h / 2)};
}

/// each views of each kind, from 1x1 to 24x12 pixels.
inline std::vector<SampleView> randomviews(std::mt19937_64& rng, int each) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto between = [&](double a, double b) { return a + (b - a) * unit(rng); };
    auto size = [&](double lo, double hi) { return std::pow(10.0, between(lo, hi)); };
    // Points of the boundary and the centres of two components to zoom in on.
    const double deep[][2] = {{0.77568377, 0.13646737},
                              {1.9999964703350087, 0.0},
                              {0.75, 0.1},
                              {-0.25, 0.0},
                              {1.401155189, 0.0}};
    std::vector<SampleView> views;
    for (int i = 0; i < each; ++i) {
        const int w = 1 + static_cast<int>(rng() % 24), h = 1 + static_cast<int>(rng() % 12);
        const double aspect = between(0.3, 1.5);
        const double(&d)[2] = deep[rng() % 5];
        double s = size(-3, 0.7);
        views.push_back({"shallow",
                         {around(between(-2, 2), between(-1.5, 1.5), s, s * aspect),
                          static_cast<float>(between(2, 12))},
                         w,
                         h});
        s = size(-15, -9);
        views.push_back({"deep",
                         {around(d[0] + between(-1, 1) * s, d[1], s, s * aspect),
                          static_cast<float>(between(16, 26))},
                         w,
                         h});
        // The inside of the period-11 minibrot at 1.99999647 and of the main cardioid.
        s = size(-13, -12);
        views.push_back({"interior",
                         {around(1.9999964703350087, between(-1, 1) * s, s, s * aspect),
                          static_cast<float>(between(18, 24))},
                         w,
                         h});
        s = size(-4, -1);
        views.push_back({"interior",
                         {around(between(-0.4, 0.6), between(-0.3, 0.3), s, s),
                          static_cast<float>(between(10, 24))},
                         w,
                         h});
        s = size(-1, 1);
        views.push_back({"escaping",
                         {around(between(3, 9), between(-6, 6), s, s * aspect),
                          static_cast<float>(between(2, 30))},
                         w,
                         h});
        // Near the ends of the doubles, where parts overflow in an iteration or two.
        const double big = between(1, 9.9) * 1e299 * (rng() % 2 ? 1 : -1);
        views.push_back(
            {"huge",
             {around(big, big * between(-1, 1), std::fabs(big) * 0.5, std::fabs(big) * 0.3),
              static_cast<float>(between(2, 12))},
             w,
             h});
        // Steps below the last place of the reals: runs of columns (and rows) share values.
        s = size(-21, -18);
        views.push_back(
            {"shared",
             {around(d[0], d[1] + 0.03125, s, s * aspect), static_cast<float>(between(30, 36))},
             w,
             h});
    }
    return views;
}
