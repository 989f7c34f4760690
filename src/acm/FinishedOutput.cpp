#include "FinishedOutput.h"

#include "Messages.h"
#include "OutputCheck.h"
#include "StreamCopy.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <tuple>

namespace {

std::string FormatSeconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

// A container with its headers but without a single frame of a stream that was asked for is not a
// conversion (a start beyond the end of a source whose length was unknown gives one). Empty when
// every stream asked for has frames, or the user stopped before a stream's first frame.
std::string MissingStreamProblem(const ConversionPlan& plan, const std::string& tempPath, const AvProbeResult& written,
                                 bool quitRequested)
{
    // An MP4's index counts each track's packets: a film's copy need not be opened again for them.
    OutputPackets packets;
    if (written.formatName.rfind("mov,", 0) == 0) {
        for (const AvStreamInfo& s : written.streams) {
            packets.video = packets.video || (s.kind == "video" && !s.attachedPicture && s.frames > 0);
            packets.audio = packets.audio || (s.kind == "audio" && s.frames > 0);
        }
    }
    if ((plan.outVideo && !packets.video) || (plan.outAudio && !packets.audio))
        packets = ReadOutputPackets(tempPath, plan.outVideo, plan.outAudio);
    for (const auto& [wanted, got, kind] :
         {std::tuple{plan.outVideo, packets.video, "video"}, std::tuple{plan.outAudio, packets.audio, "audio"}}) {
        if (!wanted || got)
            continue;
        // Stopped by the user before this stream's first frame reached the output (sound that starts
        // later in the source, or that was still on its way): what was converted is still kept.
        if (quitRequested && (packets.video || packets.audio)) {
            Say(std::string("note: stopped before the first ") + kind + " frame; the output holds none");
            continue;
        }
        if (plan.startSeconds > 0)
            return "the start time " + FormatSeconds(plan.startSeconds) + " s lies beyond the end of the source's " +
                   kind + "; the output would hold no " + kind;
        return std::string("the output holds no ") + kind + ": the source gave none to convert";
    }
    return {};
}

// The last progress line carries the end position, read from the finished file.
void ReportEnd(const std::string& finalPath, const AvProbeResult& written, const ConversionPlan& plan,
               double lastReportedSeconds)
{
    ProgressState last;
    struct stat outStat = {};
    if (::stat(finalPath.c_str(), &outStat) == 0)
        last.totalSize = outStat.st_size;
    // Some containers (SWF) store no length: then the encoder's last position stands.
    const double outLen = written.durationSeconds > 0 ? written.durationSeconds : lastReportedSeconds;
    last.outTimeSeconds = outLen;
    if (outLen > 0)
        last.bitrateKbps = static_cast<double>(last.totalSize) * 8.0 / outLen / 1000.0;
    last.end = true;
    if (plan.outVideo && written.frameRate > 0)
        last.frame = static_cast<long long>(outLen * written.frameRate + 0.5);
    PrintStdout(FormatProgressLine(last, plan.outVideo, plan.startSeconds + outLen));
}

} // namespace

std::string OutputProblem(const ConversionPlan& plan, const std::string& tempPath, const FfmpegRunResult& r,
                          AvProbeResult* written)
{
    *written = AvProbeFile(tempPath);
    if (!written->ok) {
        ReportFfmpegError(r);
        return "conversion produced no readable output (" + written->error + ")";
    }
    return MissingStreamProblem(plan, tempPath, *written, r.quitRequested);
}

void KeepSourceTime(const std::string& sourcePath, const std::string& outputPath)
{
    struct stat st = {};
    if (::stat(sourcePath.c_str(), &st) != 0)
        return;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(AT_FDCWD, outputPath.c_str(), times, 0) != 0)
        Say(std::string("note: cannot give the output the source's modification time: ") + std::strerror(errno));
}

void ReportFinished(const std::string& finalPath, const AvProbeResult& written, const ConversionPlan& plan,
                    double lastReportedSeconds, bool quitRequested)
{
    if (plan.reportsCut) {
        double kept = MediaEndSeconds(finalPath);
        if (kept <= 0)
            kept = written.durationSeconds > 0 ? written.durationSeconds : lastReportedSeconds;
        Say("note: " + CutTimesLine(plan.startSeconds, plan.startMark, kept));
    }
    ReportEnd(finalPath, written, plan, lastReportedSeconds);
    if (quitRequested)
        Say("stopped on request; the output holds what was converted so far");
}
