#pragma once
// Where a copy of a file's packets can start: a stream copy cannot cut between keyframes, so it
// starts at the keyframe at or before the time asked for. Read with the same bounds as a probe.
// Any thread; each call opens and closes its own context.

#include "engine/AvProbe.h"

#include <chrono>
#include <string>

struct AvKeyframe
{
    bool ok = false;
    std::string error;
    long long micros = 0; // from the file's start, rounded up to a whole microsecond
};

// Where a copy of `path`'s packets that is to start at `seconds` (from the file's start) can begin:
// the keyframe of its main stream (video, else audio) at or before that time, found the way ffmpeg's
// -ss seeks. Bounded by `limit` like a probe.
AvKeyframe AvKeyframeAtOrBefore(const std::string& path, double seconds,
                                std::chrono::milliseconds limit = DefaultProbeLimit());
