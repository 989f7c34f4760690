#pragma once
// How long a piece of work still takes, from how fast its percentage has been growing: fed the time
// and the percentage as they come, it answers a number of seconds that counts down steadily instead
// of following every wobble of the encoder's speed. Plain arithmetic, no clock of its own; one owner
// at a time (not thread-safe).

#include <deque>
#include <string>

class TimeLeftEstimator
{
public:
    // Nothing is said before `quietSeconds` of progress: the first percents of an encode (opening
    // files, the encoder's own start) say little about its speed.
    explicit TimeLeftEstimator(double quietSeconds = 3.0);

    // `seconds` from any fixed point, never going back; `percent` in 0..100. A percentage lower than
    // the last one starts the estimate afresh (a new piece of work).
    void feed(double seconds, double percent);
    // Seconds still to go as of the last feed, or -1 while there is nothing worth saying (too early,
    // no progress seen yet).
    double secondsLeft() const { return m_shown; }
    void reset();

private:
    struct Sample
    {
        double seconds;
        double percent;
    };
    double rate() const; // percent per second over the recent samples, 0 when unknown

    double m_quiet;
    std::deque<Sample> m_changes; // the moments the percentage grew, recent ones only
    double m_firstSeconds = -1;
    double m_lastSeconds = -1;
    double m_lastPercent = 0;
    double m_shown = -1;
    double m_shownAt = 0;
};

// "0:07", "1:12", "59:59", "1:02:03"; rounded up to whole seconds, so "0:00" only at the very end.
std::string FormatDuration(double seconds);
// "1:12 left", or an empty text when `seconds` is negative (nothing known yet).
std::string TimeLeftText(double seconds);
