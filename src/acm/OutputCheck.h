#pragma once
// Reads a finished output back before it is put in place. Any thread.

#include <string>

struct OutputPackets
{
    bool readable = false;
    bool video = false; // at least one packet of a video stream
    bool audio = false;
};

// Reads packets of `path` until one of each wanted kind has been seen, or to the end of the file.
OutputPackets ReadOutputPackets(const std::string& path, bool wantVideo, bool wantAudio);

// Where the last picture or sound of `path` ends, in seconds from the file's start: what a copy
// kept, which a subtitle cue running on past it would overstate as the container's length. 0 when
// it cannot be read. Reads only the file's last seconds.
double MediaEndSeconds(const std::string& path);
