// What the viewer's commands and its renderer tell their caller: the results of handleinput,
// drawfractal and the view commands.
#pragma once

#include <cstdint>

/// The results, as 16-bit integers with these values: the callers compare against the names.
enum Outcome : std::int16_t {
    kNoCommand = 0,  ///< a view command refused (the view would leave its range): keep waiting
    kCarryOn = 1,    ///< done, and nothing the picture depends on changed
    kRedraw = 2,     ///< the picture is out of date and must be drawn anew
};
