#pragma once
// Files named like media that are really playlists or lists of other files. Each one, read the way
// libavformat reads by default, keeps the reader waiting for ever: a live playlist it keeps reloading
// for new segments, a master playlist, a list of files and a live manifest that lead to it or to
// themselves. They name each other, so they are written into one folder together.

#include <fstream>
#include <string>
#include <vector>

struct HostileFile
{
    const char* name;
    std::string content;
};

inline const std::vector<HostileFile>& HostileFiles()
{
    static const std::vector<HostileFile> files = {
        {"live.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nseg0.ts\n\x01\x02junk\xff\xfe\n"},
        {"master.mkv", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=100000\nlive.mp4\n"},
        {"list.mpg", "ffconcat version 1.0\nfile 'live.mp4'\n"},
        {"manifest.mov",
         "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"dynamic\" "
         "profiles=\"urn:mpeg:dash:profile:isoff-live:2011\" minimumUpdatePeriod=\"PT2S\" "
         "availabilityStartTime=\"2020-01-01T00:00:00Z\"><Period id=\"1\" start=\"PT0S\"><AdaptationSet "
         "mimeType=\"video/mp4\"><Representation id=\"v\" bandwidth=\"1000\"><SegmentTemplate "
         "media=\"$Number$.m4s\" initialization=\"manifest.mov\" duration=\"2\" timescale=\"1\"/>"
         "</Representation></AdaptationSet></Period></MPD>\n"},
    };
    return files;
}

// Writes every file of the table into `folder` (ending in '/').
inline void WriteHostileFiles(const std::string& folder)
{
    for (const HostileFile& f : HostileFiles())
        std::ofstream(folder + f.name, std::ios::binary) << f.content;
}

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

// Runs `fn` (which must own everything it uses) on a thread of its own and waits at most `bound` for
// its result: none when it is still running. The thread is then left behind, so that a hang fails the
// test instead of stopping the suite.
template <typename Fn> auto FinishedWithin(std::chrono::milliseconds bound, Fn fn) -> std::optional<std::invoke_result_t<Fn&>>
{
    using R = std::invoke_result_t<Fn&>;
    struct State
    {
        std::mutex m;
        std::condition_variable cv;
        std::optional<R> result;
    };
    auto state = std::make_shared<State>();
    std::thread([state, fn]() mutable {
        R r = fn();
        std::lock_guard lock(state->m);
        state->result = std::move(r);
        state->cv.notify_all();
    }).detach();
    std::unique_lock lock(state->m);
    state->cv.wait_for(lock, bound, [&] { return state->result.has_value(); });
    return state->result;
}
