#pragma once
// Small media files for tests, made with ffmpeg's test sources: a 160x120, 25 fps test picture and a
// 440 Hz stereo tone. The path's extension picks the container.

#include <sstream>
#include <string>

#include <cstdio>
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

// A clip of one colour with a tone, so a conversion's output shows which source it came from.
inline bool MakeColourClip(const std::string& path, const std::string& colour, int seconds)
{
    const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=" + colour +
                            ":size=160x120:rate=25:duration=" + std::to_string(seconds) +
                            " -f lavfi -i sine=duration=" + std::to_string(seconds) + " '" + path + "'";
    return std::system(cmd.c_str()) == 0;
}

// The colour of a file's first frame averaged to one pixel: "red", "blue", "other", or "none" when no
// frame could be read.
inline std::string FirstFrameColour(const std::string& path)
{
    const std::string cmd = "ffmpeg -nostdin -loglevel error -i '" + path +
                            "' -frames:v 1 -vf scale=1:1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
    std::string pixel;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[3];
        if (std::fread(buf, 1, 3, p) == 3)
            pixel.assign(buf, 3);
        ::pclose(p);
    }
    if (pixel.size() != 3)
        return "none";
    const auto r = static_cast<unsigned char>(pixel[0]), g = static_cast<unsigned char>(pixel[1]),
               b = static_cast<unsigned char>(pixel[2]);
    return r > 150 && g < 100 && b < 100 ? "red" : b > 150 && r < 100 && g < 100 ? "blue" : "other";
}
