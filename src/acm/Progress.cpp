/*
 * Parses ffmpeg's key=value progress lines into one running ProgressState and prints the
 * converter's progress line from it. feedLine changes at most one field per line and reports a
 * finished block only on the "progress" key. The state is never reset, so a key missing from a
 * block keeps its earlier value. FormatProgressLine then reads that state together with a source
 * position the caller works out.
 */
#include "Progress.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

bool ProgressParser::feedLine(const std::string& rawLine)
{
    std::string line = rawLine;
    // Drops a trailing carriage return so that "progress=end\r" still compares equal to "end".
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const auto eq = line.find('=');
    // A line without '=' changes nothing and never completes a block.
    if (eq == std::string::npos)
        return false;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    // A value past any real count, size or time (inf, 1e300) is ignored: it would overflow the
    // integer fields and print a progress line too long for the converter to read.
    auto number = [&value](double* out) {
        char* end = nullptr;
        const double v = std::strtod(value.c_str(), &end);
        if (end != value.c_str() && std::isfinite(v) && std::fabs(v) <= 1e15)
            *out = v;
    };
    // An unreadable frame count leaves v at 0, so the frame count is reset rather than kept.
    if (key == "frame") {
        double v = 0;
        number(&v);
        m_state.frame = static_cast<long long>(v);
    } else if (key == "fps") {
        number(&m_state.fps);
    } else if (key.size() > 2 && key.rfind("stream_", 0) == 0 && key.compare(key.size() - 2, 2, "_q") == 0) {
        number(&m_state.q);
    } else if (key == "total_size") {
        double v = 0;
        number(&v);
        m_state.totalSize = static_cast<long long>(v);
    } else if (key == "out_time_us" || key == "out_time_ms") {
        // Both keys carry microseconds (the second one's name is historical).
        double v = -1;
        number(&v);
        // A negative or unreadable time keeps the previous position.
        if (v >= 0)
            m_state.outTimeSeconds = v / 1e6;
    } else if (key == "bitrate") {
        // An unreadable value such as "N/A" leaves v at -1, so the printed line shows N/A.
        double v = -1;
        number(&v);
        m_state.bitrateKbps = v;
    } else if (key == "progress") {
        // Any value other than "end" (that is, "continue") clears the end flag.
        m_state.end = value == "end";
        return true;
    }
    return false;
}

std::string FormatProgressLine(const ProgressState& s, bool hasVideo, double position)
{
    char bitrate[32];
    if (s.bitrateKbps >= 0)
        std::snprintf(bitrate, sizeof bitrate, "%.1fkbits/s", s.bitrateKbps);
    else
        std::snprintf(bitrate, sizeof bitrate, "N/A");
    if (position < 0)
        position = 0;
    char line[256];
    // Sizes are in units of 1024 bytes: 524288 bytes prints as size=512kB.
    const double kb = static_cast<double>(s.totalSize) / 1024.0;
    if (hasVideo)
        std::snprintf(line, sizeof line, "frame= %lld fps= %.0f q=%.1f size=%.0fkB time=%.2f bitrate=%s\n", s.frame,
                      s.fps, s.q, kb, position, bitrate);
    else
        std::snprintf(line, sizeof line, "size= %.0fkB time=%.2f bitrate=%s\n", kb, position, bitrate);
    return line;
}
