#pragma once
// Helpers for the tests of the -zm- lines: a profile's line as the engine writes it, what ffprobe
// says of an output, the top-level boxes of an ISO file, and a decode to the end that stops at the
// first error.

#include "AcmTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace acmtest {

// The -zm- values of one profile, as the engine writes them.
struct Profile
{
    std::string name;
    std::string format, video, crf, preset, box, depth, audio, kbps;
    std::string extension;
};

inline std::vector<std::string> ModernLine(const Profile& p, const std::string& in, const std::string& out,
                                    const std::vector<std::string>& marks = {})
{
    std::vector<std::string> a =
        AcmArgs({"-i", in, "-zm-format", p.format, "-zm-video", p.video, "-zm-crf", p.crf, "-zm-preset", p.preset,
                 "-zm-box", p.box, "-zm-depth", p.depth, "-zm-audio", p.audio, "-zm-abitrate", p.kbps});
    a.insert(a.end(), marks.begin(), marks.end());
    a.insert(a.end(), {"-y", out});
    return a;
}

// What ffprobe says of a file, in its flat layout ("streams.stream.0.codec_name" -> "h264").
class Probed
{
public:
    explicit Probed(const std::string& path, const std::string& extra = "")
    {
        std::vector<std::string> a = {"ffprobe", "-v",           "error",         "-of",
                                      "flat",    "-show_format", "-show_streams", "-show_chapters"};
        if (!extra.empty())
            a.push_back(extra);
        a.push_back(path);
        const RunResult r = acmtest::Run(a, 60);
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) {
            const auto eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            std::string value = line.substr(eq + 1);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            m_values[line.substr(0, eq)] = value;
        }
    }
    std::string get(const std::string& key) const
    {
        const auto it = m_values.find(key);
        return it == m_values.end() ? "" : it->second;
    }
    std::string stream(int i, const std::string& key) const
    {
        return get("streams.stream." + std::to_string(i) + "." + key);
    }
    // The file's streams of one type, in order.
    std::vector<int> streams(const std::string& type) const
    {
        std::vector<int> found;
        for (int i = 0; !stream(i, "codec_type").empty(); ++i)
            if (stream(i, "codec_type") == type)
                found.push_back(i);
        return found;
    }
    int chapters() const
    {
        int n = 0;
        while (!get("chapters.chapter." + std::to_string(n) + ".start_time").empty())
            ++n;
        return n;
    }
    // A tag of the container, or of its one stream where the container keeps its tags there (Ogg).
    std::string tag(const std::string& name) const
    {
        const std::string own = get("format.tags." + name);
        return !own.empty() ? own : stream(0, "tags." + name);
    }

private:
    std::map<std::string, std::string> m_values;
};

// The top-level boxes of an ISO media file, in order.
inline std::vector<std::string> TopLevelBoxes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::vector<std::string> boxes;
    unsigned char head[16];
    while (f.read(reinterpret_cast<char*>(head), 8)) {
        uint64_t size = (uint64_t(head[0]) << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
        boxes.emplace_back(reinterpret_cast<char*>(head + 4), 4);
        uint64_t headerSize = 8;
        if (size == 1) {
            if (!f.read(reinterpret_cast<char*>(head + 8), 8))
                break;
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = (size << 8) | head[i];
            headerSize = 16;
        }
        if (size == 0 || size < headerSize)
            break;
        f.seekg(static_cast<std::streamoff>(size - headerSize), std::ios::cur);
    }
    return boxes;
}

// ffmpeg decodes every video and audio stream to the end and stops at the first error.
inline ::testing::AssertionResult DecodesToTheEnd(const std::string& path)
{
    const RunResult r = Run(
        {Ffmpeg(), "-nostdin", "-v", "error", "-xerror", "-i", path, "-map", "0:V?", "-map", "0:a?", "-f", "null", "-"},
        120);
    if (r.exitCode == 0 && r.err.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path << " does not decode cleanly: " << r.err;
}

} // namespace acmtest
