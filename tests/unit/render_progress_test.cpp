// quor-render's time left: the estimate from the work, on hand-made runs and on two recorded
// 300-frame zooms, whose deep frames cost some hundred times their first ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "render/progress.h"

namespace {

TEST(TimeLeft, TheWorkLeftCostsWhatTheWorkDoneDid) {
    const struct {
        const char* what;
        std::vector<double> work;
        double overhead;
        int done;
        double partial, elapsed;
        double left;
    } cases[] = {
        {"parts alike", {1, 1, 1, 1}, 0, 1, 0, 10, 30},
        {"half a part", {1, 1, 1, 1}, 0, 1, 0.5, 15, 25},
        {"the deep parts left", {1, 1, 4, 4}, 0, 2, 0, 10, 40},
        {"the deep parts done", {4, 4, 1, 1}, 0, 2, 0, 10, 2.5},
        // 2 of the 10 seconds were the two parts' overhead: 8 for a work of 2.
        {"with an overhead", {1, 1, 4, 4}, 1, 2, 0, 10, 2 + 32},
        // Parts there already (no work) take no overhead either: half a part's overhead of the
        // 3 seconds leaves 2.5 for its half a work, and 1.5 parts are left.
        {"parts done before", {0, 0, 1, 1}, 1, 2, 0.5, 3, 1.5 + 1.5 * 2.5 / 0.5},
        // An overhead measured too high leaves the work a tenth of the time.
        {"an overhead too high", {1, 1}, 5, 1, 0, 2, 5 + 0.2},
        {"all done", {1, 1}, 0, 2, 0, 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(secondsleft(runtotals(c.work, c.overhead), c.done, c.partial, c.elapsed),
                         c.left);
    }
    // Nothing to go by yet.
    EXPECT_LT(secondsleft(runtotals({1, 1}, 0), 0, 0, 5), 0);
    EXPECT_LT(secondsleft(runtotals({0, 1}, 0), 1, 0, 5), 0);
}

// A movie's parts are asked a few times each, at most kSampledParts of them from the first to
// the last, and keep their least; the parts between lie on the line between.
TEST(TimeLeft, PartsSampledAndTheLineBetween) {
    std::vector<int> asked(1000);
    int pass = 0;
    const std::vector<double> costs = partcosts(1000, [&](int part) {
        ++asked[part];
        pass = asked[part];
        return 2.0 * part + 10.0 / pass;  // less each time: the least is the last
    });
    const int sampled =
        static_cast<int>(std::count_if(asked.begin(), asked.end(), [](int n) { return n > 0; }));
    EXPECT_EQ(sampled, kSampledParts);
    EXPECT_GT(asked.front(), 1);
    EXPECT_GT(asked.back(), 1);
    ASSERT_EQ(costs.size(), 1000u);
    for (int part = 0; part < 1000; ++part) {
        EXPECT_NEAR(costs[part], 2.0 * part + 10.0 / pass, 1e-9) << part;
    }
    // Fewer parts than samples: each asked.
    std::vector<int> few(5);
    const std::vector<double> small = partcosts(5, [&](int part) {
        ++few[part];
        return part * part;
    });
    EXPECT_EQ(small, (std::vector<double>{0, 1, 4, 9, 16}));
    EXPECT_TRUE(std::all_of(few.begin(), few.end(), [&](int n) { return n == few[0]; }));
    EXPECT_TRUE(partcosts(0, [](int) { return 1.0; }).empty());
}

struct Recorded {
    double overhead = 0;
    std::vector<double> samples, seconds;
};

Recorded recorded(const std::string& name) {
    std::ifstream in(std::string(QUOR_SOURCE_DIR) + "/tests/fixtures/" + name);
    Recorded run;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        if (line.rfind("overhead ", 0) == 0) {
            std::string word;
            fields >> word >> run.overhead;
            continue;
        }
        double sample = 0, seconds = 0;
        fields >> sample >> seconds;
        run.samples.push_back(sample);
        run.seconds.push_back(seconds);
    }
    return run;
}

// The worst factor between estimate and truth from 10 % of the frames on, while a twentieth of
// the time or more is left (at the end a few hundredths of a second are no measure).
double worstfactor(const Recorded& run, const std::vector<double>& work, double overhead) {
    const RunTotals totals = runtotals(work, overhead);
    const int frames = static_cast<int>(run.seconds.size());
    const double total = std::accumulate(run.seconds.begin(), run.seconds.end(), 0.0);
    double worst = 1, elapsed = 0;
    for (int done = 0; done < frames; ++done) {
        const double truth = total - elapsed;
        if (done >= frames / 10 && truth >= total / 20) {
            const double left = secondsleft(totals, done, 0, elapsed);
            worst = std::max({worst, left / truth, truth / left});
        }
        elapsed += run.seconds[done];
    }
    return worst;
}

// Two recorded zooms: the estimate holds within a factor 1.5 from 10 % on, where counting
// frames alike was out by a factor of 4 to 10 (its "0:04 left" with 30 s to go).
TEST(TimeLeft, RecordedZoomsWithinAFactorOfOneAndAHalf) {
    for (const char* name : {"zoom300-times.txt", "zoom300-times-15.txt"}) {
        SCOPED_TRACE(name);
        const Recorded run = recorded(name);
        ASSERT_EQ(run.seconds.size(), 300u);
        const double worst = worstfactor(run, run.samples, run.overhead);
        const double byframes = worstfactor(run, std::vector<double>(300, 1.0), 0);
        std::printf("[ ESTIMATE ] %s: worst factor %.2f, %.2f counting frames alike\n", name, worst,
                    byframes);
        EXPECT_LT(worst, 1.5);
        EXPECT_GT(byframes, 3);
    }
}

TEST(TimeLeft, ClockTimes) {
    EXPECT_EQ(clocktime(0), "0:00");
    EXPECT_EQ(clocktime(59.4), "0:59");
    EXPECT_EQ(clocktime(59.6), "1:00");
    EXPECT_EQ(clocktime(3599), "59:59");
    EXPECT_EQ(clocktime(3600), "1:00:00");
    EXPECT_EQ(clocktime(90061), "25:01:01");
}

}  // namespace
