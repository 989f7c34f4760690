#pragma once
// Small media files for tests, made with ffmpeg's test sources: a 160x120, 25 fps test picture and a
// 440 Hz stereo tone. The path's extension picks the container.

#include <sstream>
#include <string>

#include <cstdlib>

// True when ffmpeg wrote the clip.
inline bool MakeTestClip(const std::string& path, bool video, bool audio, double seconds = 2.0)
{
    std::ostringstream cmd;
    cmd << "ffmpeg -nostdin -loglevel error -y";
    if (video)
        cmd << " -f lavfi -i testsrc=size=160x120:rate=25:duration=" << seconds;
    if (audio)
        cmd << " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" << seconds << " -ac 2";
    cmd << " '" << path << "' >/dev/null 2>&1";
    return std::system(cmd.str().c_str()) == 0;
}
