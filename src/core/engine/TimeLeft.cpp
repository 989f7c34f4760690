#include "engine/TimeLeft.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The speed is measured over the recent work (this long, or this many percent when they go faster),
// so a change of speed (a harder scene, a second file starting beside this one) shows soon, while a
// single slow step does not.
constexpr double kWindowSeconds = 20.0;
constexpr double kWindowPercent = 10.0;
// How quickly the figure shown follows a new estimate.
constexpr double kFollowSeconds = 4.0;
constexpr std::size_t kMaxSamples = 400;

} // namespace

TimeLeftEstimator::TimeLeftEstimator(double quietSeconds) : m_quiet(quietSeconds) {}

void TimeLeftEstimator::reset()
{
    m_changes.clear();
    m_firstSeconds = -1;
    m_lastSeconds = -1;
    m_lastPercent = 0;
    m_shown = -1;
    m_shownAt = 0;
}

double TimeLeftEstimator::rate() const
{
    if (m_changes.size() < 2)
        return 0;
    const Sample& oldest = m_changes.front();
    const Sample& last = m_changes.back();
    if (last.seconds <= oldest.seconds)
        return 0;
    // Between the moments the percentage grew the speed is exact; since the last one the work went on
    // unseen, by at most one more step. A long wait for that step lowers the speed, as it should.
    const double between = (last.percent - oldest.percent) / (last.seconds - oldest.seconds);
    const double step = (last.percent - oldest.percent) / static_cast<double>(m_changes.size() - 1);
    const double now = last.percent + std::min(between * (m_lastSeconds - last.seconds), step);
    return (now - oldest.percent) / (m_lastSeconds - oldest.seconds);
}

void TimeLeftEstimator::feed(double seconds, double percent)
{
    percent = std::clamp(percent, 0.0, 100.0);
    if (m_firstSeconds < 0 || percent < m_lastPercent || seconds < m_lastSeconds) {
        reset();
        m_firstSeconds = seconds;
        m_lastSeconds = seconds;
        m_lastPercent = percent;
        m_changes.push_back({seconds, percent});
        return;
    }
    m_lastSeconds = seconds;
    if (percent > m_lastPercent) {
        m_lastPercent = percent;
        m_changes.push_back({seconds, percent});
    }
    while (m_changes.size() > 2 && (m_changes[1].seconds < seconds - kWindowSeconds ||
                                    percent - m_changes[1].percent > kWindowPercent || m_changes.size() > kMaxSamples))
        m_changes.pop_front();

    if (percent >= 100) {
        m_shown = 0;
        m_shownAt = seconds;
        return;
    }
    const double r = rate();
    if (seconds - m_firstSeconds < m_quiet || r <= 0) {
        m_shown = -1;
        return;
    }
    const Sample& last = m_changes.back();
    const double reached = std::min(100.0, last.percent + r * (seconds - last.seconds));
    const double estimate = (100.0 - reached) / r;
    if (m_shown < 0) {
        m_shown = estimate;
        m_shownAt = seconds;
        return;
    }
    // The figure counts down with the clock and leans towards the new estimate. Where the estimate is
    // only a little higher the figure slows down rather than rising: rising and falling by a few
    // seconds as the encoder's speed wobbles would only make it unreadable.
    const double elapsed = seconds - m_shownAt;
    const double counted = std::max(0.0, m_shown - elapsed);
    const double leaned = counted + (1.0 - std::exp(-elapsed / kFollowSeconds)) * (estimate - counted);
    const bool smallRise = estimate > counted && estimate <= counted * 1.15 + 2.0;
    m_shown = smallRise ? std::min(leaned, m_shown) : leaned;
    m_shownAt = seconds;
}

std::string FormatDuration(double seconds)
{
    const long long total = static_cast<long long>(std::ceil(std::max(0.0, seconds)));
    const long long h = total / 3600;
    const long long m = total / 60 % 60;
    const long long s = total % 60;
    char text[48];
    if (h > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", h, m, s);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", m, s);
    return text;
}

std::string TimeLeftText(double seconds)
{
    return seconds < 0 ? std::string() : FormatDuration(seconds) + " left";
}
