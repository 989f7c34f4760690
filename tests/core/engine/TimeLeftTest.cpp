#include "engine/TimeLeft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// An encoder whose progress is known: whole percents as it reports them, read four times a second
// (as the window does), from 0 s until it reaches 100 %.
struct Scripted
{
    const char* name;
    std::function<double(double)> percentAt; // exact progress at a time
    std::function<double(double)> truthAt;   // the true seconds left at a time
    double checkAt;                          // a time by which the estimate must be near the truth
    double tolerance;                        // relative
};

double steadyPercent(double t)
{
    return std::min(100.0, t);
}

// 1 %/s up to 50 %, then half as fast.
double slowingPercent(double t)
{
    return t < 50 ? t : std::min(100.0, 50 + (t - 50) / 2);
}
double slowingTruth(double t)
{
    return t < 50 ? (50 - t) + 100 : 150 - t;
}

// 0.5 %/s up to 50 %, then four times as fast.
double quickeningPercent(double t)
{
    return t < 100 ? t / 2 : std::min(100.0, 50 + (t - 100) * 2);
}
double quickeningTruth(double t)
{
    return t < 100 ? (100 - t) + 25 : 125 - t;
}

struct Shown
{
    std::vector<double> times;
    std::vector<double> shown; // -1: nothing shown
};

Shown play(const std::function<double(double)>& percentAt, double until)
{
    TimeLeftEstimator estimator;
    Shown run;
    for (double t = 0; t <= until; t += 0.25) {
        estimator.feed(t, std::floor(percentAt(t) + 1e-9));
        run.times.push_back(t);
        run.shown.push_back(estimator.secondsLeft());
    }
    return run;
}

// How many times the whole seconds shown turn from falling to rising.
int risesAfterFalling(const Shown& run)
{
    int turns = 0;
    long long last = -1;
    int direction = 0;
    for (double s : run.shown) {
        if (s < 0)
            continue;
        const long long shown = static_cast<long long>(std::ceil(s));
        if (last >= 0 && shown != last) {
            const int now = shown > last ? 1 : -1;
            if (now == 1 && direction == -1)
                ++turns;
            direction = now;
        }
        last = shown;
    }
    return turns;
}

} // namespace

TEST(TimeLeft, FollowsAScriptedEncoder)
{
    const std::vector<Scripted> cases = {
        {"steady 1 %/s", steadyPercent, [](double t) { return 100 - t; }, 10, 0.08},
        {"slows to half at 50 %", slowingPercent, slowingTruth, 80, 0.10},
        {"four times faster at 50 %", quickeningPercent, quickeningTruth, 116, 0.35},
    };
    for (const Scripted& c : cases) {
        SCOPED_TRACE(c.name);
        const Shown run = play(c.percentAt, 200);
        for (std::size_t i = 0; i < run.times.size(); ++i) {
            const double t = run.times[i];
            // Blank for the first seconds, then always something until the end.
            if (t < 3) {
                EXPECT_LT(run.shown[i], 0) << "at " << t;
            } else if (t >= 3.5) {
                EXPECT_GE(run.shown[i], 0) << "at " << t;
            }
            if (t >= c.checkAt && c.truthAt(t) >= 5)
                EXPECT_NEAR(run.shown[i], c.truthAt(t), c.tolerance * c.truthAt(t) + 1) << "at " << t;
        }
        EXPECT_EQ(run.shown.back(), 0);
        // Falls with the clock; a change of speed may turn it up once, never back and forth.
        EXPECT_LE(risesAfterFalling(run), 1);
    }
    EXPECT_EQ(risesAfterFalling(play(steadyPercent, 120)), 0);
}

TEST(TimeLeft, UnevenReportsDoNotMakeItWobble)
{
    // Progress lines come in bursts: the percentage is read late by up to a second, unevenly.
    TimeLeftEstimator estimator;
    Shown run;
    unsigned seed = 7;
    double seen = 0;
    for (double t = 0; t <= 100; t += 0.25) {
        seed = seed * 1103515245u + 12345u;
        if ((seed >> 16) % 4 == 0)
            seen = std::floor(t * 0.8); // caught up
        estimator.feed(t, seen);
        run.times.push_back(t);
        run.shown.push_back(estimator.secondsLeft());
    }
    EXPECT_EQ(risesAfterFalling(run), 0);
    EXPECT_NEAR(run.shown[static_cast<std::size_t>(60 * 4)], 125 - 60, 8);
}

TEST(TimeLeft, StartsAfreshAndStalls)
{
    TimeLeftEstimator estimator;
    for (double t = 0; t <= 20; t += 0.5)
        estimator.feed(t, t);
    EXPECT_NEAR(estimator.secondsLeft(), 80, 3);
    // A new piece of work (the percentage went back): nothing said until it has shown its speed.
    estimator.feed(21, 0);
    EXPECT_LT(estimator.secondsLeft(), 0);
    estimator.feed(22, 1);
    EXPECT_LT(estimator.secondsLeft(), 0);

    // No progress at all for a long while: the estimate grows instead of reaching zero.
    TimeLeftEstimator stalled;
    for (double t = 0; t <= 10; t += 0.5)
        stalled.feed(t, t);
    const double before = stalled.secondsLeft();
    for (double t = 10.5; t <= 60; t += 0.5)
        stalled.feed(t, 10);
    EXPECT_GT(stalled.secondsLeft(), before);
}

TEST(TimeLeft, Texts)
{
    const std::vector<std::pair<double, std::string>> cases = {
        {-1, ""},
        {0, "0:00 left"},
        {6.2, "0:07 left"},
        {72, "1:12 left"},
        {3599, "59:59 left"},
        {3723, "1:02:03 left"},
        {360000, "100:00:00 left"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(TimeLeftText(seconds), text) << seconds;
}
