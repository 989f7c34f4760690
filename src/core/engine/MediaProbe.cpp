/*
 * Probes a source file in two ways: in-process through AvProbeFile, or by running the encoder in
 * its information mode and parsing the line it prints. ProbeWithDetector copies stream facts from
 * the reader's result into a MediaItem. ProbeWithEncoder spawns the encoder with its output on a
 * pipe, reads chunks under a deadline, and feeds each chunk to ParseEncoderInfoLine, which
 * FormatEncoderInfoLine mirrors. ApplyPlayLengthRule then settles the audio length that later
 * steps measure by.
 */
#include "engine/MediaProbe.h"

#include "engine/AvProbe.h"
#include "engine/CommandLine.h"
#include "engine/SpawnChild.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

int ProbeWithDetector(const std::string& path, MediaItem& item, DetectorExtras* extras)
{
    // Every filled field is cleared first, so a file the reader cannot open leaves the item with
    // no length, no streams and no size.
    item.source.duration = 0.0;
    item.hasVideo = 0;
    item.hasAudio = 0;
    item.source.frameRate = 0.0;
    item.source.width = 0;
    item.source.height = 0;
    item.source.videoBitrate = 0;
    item.source.channels = 0;
    DetectorExtras local;

    AvProbeResult r = AvProbeFile(path);
    // The caller's extras are reset to zeros before the result is checked, so a failed probe hands
    // back no stale rate from an earlier file.
    if (extras)
        *extras = local;
    if (!r.ok)
        return -1;

    double videoLength = 0.0;
    double audioLength = 0.0;
    if (r.hasVideo) {
        item.hasVideo = 1;
        item.source.frameRate = r.frameRate;
        videoLength = r.videoDurationSeconds;
        item.source.width = r.width;
        // A negative height in the reader's result is stored as its magnitude.
        item.source.height = std::abs(r.height);
        // The bit rate is capped at INT32_MAX so it fits the int field.
        item.source.videoBitrate = static_cast<int>(std::min<long long>(r.videoBitrate, INT32_MAX));
    }
    if (r.hasAudio) {
        item.hasAudio = 1;
        audioLength = r.audioDurationSeconds;
        local.audioBitrate = static_cast<double>(r.audioBitrate);
        local.sampleRate = r.sampleRate;
        item.source.channels = r.channels;
    }
    // The longer stream sets the length: a 10.0-second video with 10.4 seconds of audio gives
    // 10.4.
    item.source.duration = std::max(videoLength, audioLength);
    // Some containers give no stream lengths, only their own.
    if (item.source.duration <= 0.0 && (r.hasVideo || r.hasAudio))
        item.source.duration = r.durationSeconds;
    if (extras)
        *extras = local;
    return 0;
}

std::string FormatEncoderInfoLine(const EncoderInfo& info)
{
    char line[128];
    std::snprintf(line, sizeof line, "Duration:%d Width:%d Height:%d Video:%d Audio:%d\n", info.seconds, info.width,
                  info.height, info.video, info.audio);
    return line;
}

int ParseEncoderInfoLine(const std::string& text, EncoderInfo* info)
{
    // Each entry pairs a label with a pointer to the EncoderInfo member it fills, so one loop
    // reads the five fields in order.
    static const struct
    {
        const char* label;
        int EncoderInfo::*field;
    } fields[] = {{"Duration:", &EncoderInfo::seconds},
                  {" Width:", &EncoderInfo::width},
                  {" Height:", &EncoderInfo::height},
                  {" Video:", &EncoderInfo::video},
                  {" Audio:", &EncoderInfo::audio}};
    auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    size_t pos = 0;
    int read = 0;
    for (const auto& f : fields) {
        for (const char* l = f.label; *l; ++l) {
            // A blank in a label matches any run of white space, including none, so "Duration:5
            // Width:" and "Duration:5Width:" both read on.
            if (*l == ' ') {
                while (pos < text.size() && isSpace(text[pos]))
                    ++pos;
            } else if (pos < text.size() && text[pos] == *l) {
                ++pos;
            } else {
                return read;
            }
        }
        while (pos < text.size() && isSpace(text[pos]))
            ++pos;
        bool negative = false;
        if (pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
            negative = text[pos++] == '-';
        if (pos >= text.size() || text[pos] < '0' || text[pos] > '9')
            return read;
        long long value = 0;
        for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
            value = value * 10 + (text[pos] - '0');
            // A number past int cannot be a length or a count the encoder meant.
            if (value > 2147483648LL || (value == 2147483648LL && !negative))
                return read;
        }
        info->*f.field = static_cast<int>(negative ? -value : value);
        ++read;
    }
    // For "Duration:12 Width:320 Height:x" this returns 2: seconds and width are stored, and
    // height, video and audio keep their values.
    return read;
}

long long ApplyPlayLengthRule(MediaItem& item)
{
    // The audio length takes the full duration; the result truncates, so 9.7 seconds gives 9.
    if (item.hasVideo == 1 || item.probedByDetector == 1)
        item.source.audioDuration = item.source.duration;
    return static_cast<long long>(item.source.audioDuration);
}

int ProbeWithEncoder(const std::string& appFolder, const std::string& path, int* seconds, int* width, int* height,
                     int* video, int* audio, int timeoutMs)
{
    if (!seconds || !width || !height || !video || !audio)
        return 0;
    const std::string program = appFolder + kEncoderName;
    // This string is built only to measure the command line; the child is spawned from the
    // separate argument list below.
    const std::string text = program + " " + kEncoderToken + " -info \"" + path + "\"";
    // The command line has a 1024-character buffer: a longer one would name a cut path.
    if (text.size() >= 1024)
        return 0;

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return 0;
    pid_t pid = 0;
    const int rc = SpawnChild({program, kEncoderToken, "-info", path}, -1, out[1], false, &pid);
    ::close(out[1]);

    *seconds = *width = *height = *video = *audio = 0;
    if (rc == 0) {
        // With -1 the bound is the probe limit plus 5 seconds for the encoder to start.
        const auto bound = timeoutMs >= 0 ? std::chrono::milliseconds(timeoutMs)
                                          : DefaultProbeLimit() + std::chrono::seconds(5);
        const auto deadline = std::chrono::steady_clock::now() + bound;
        char chunk[101];
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || ProbesCancelled()) {
                ::kill(pid, SIGKILL);
                break;
            }
            // In short slices, so that a program that is quitting need not wait out the bound.
            pollfd pfd{out[0], POLLIN, 0};
            const int ready = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
            if (ready == 0 || (ready < 0 && errno == EINTR))
                continue;
            if (ready < 0) {
                ::kill(pid, SIGKILL);
                break;
            }
            ssize_t n = ::read(out[0], chunk, 100);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            chunk[n] = '\0';
            // Each number the parse reaches is stored at once, even when a later field is missing.
            EncoderInfo info{*seconds, *width, *height, *video, *audio};
            ParseEncoderInfoLine(std::string(chunk, static_cast<size_t>(n)), &info);
            *seconds = info.seconds;
            *width = info.width;
            *height = info.height;
            *video = info.video;
            *audio = info.audio;
            // Reading stops at the first chunk that reports a video or audio stream.
            if (*audio > 0 || *video > 0)
                break;
        }
        // Not waited for here: a reaper collects the child whenever it ends.
        std::thread([pid] {
            int status;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    ::close(out[0]);

    // A video with a frame size but no length counts as 300 seconds; any other missing or
    // non-positive length fails the probe.
    if (*seconds == 0 && *video == 1 && *width > 0 && *height > 0)
        *seconds = 300;
    else if (*seconds <= 0)
        return 0;
    return 1;
}
