#pragma once
// Copying a source's streams into the same or another container without re-encoding them: which
// streams the container can take as they are, which must change (text subtitles into the container's
// own text format, audio the container cannot hold into its usual codec) and which are left out, and
// where the copy starts: the split marks cannot cut between keyframes, so the copy starts at the
// keyframe at or before the start mark, and the times actually kept are reported.

#include "ModernRecipe.h"
#include "Translate.h"
#include "engine/AvProbe.h"

#include <string>
#include <vector>

struct StreamCopyRequest
{
    std::string format;     // "same" (from the output's name), "matroska", "mp4", "webm"
    std::string outputPath; // the output's name, for "same"
    std::string sourceName; // for messages
    std::vector<AvStreamInfo> streams; // the source's, in container order
    std::string audio = "copy"; // "copy", "none", or an encoder every audio track is re-encoded with
    int audioKbps = 0;          // that encoder's rate for a stereo track
    double startSeconds = 0.0;  // the start mark
    double lengthSeconds = -1;  // -1: to the end
    long long cutMicros = 0;    // the keyframe at or before the start mark, from the file's start
    double sourceSeconds = 0;   // the source's play length; 0 when unknown
    int chapters = 0;
};

struct StreamCopyPlan
{
    bool ok = false;
    std::string error;
    std::vector<std::string> notes; // one line each, for the trace
    std::string muxer;
    std::vector<std::string> inputArgs;  // before -i: where reading starts
    std::vector<std::string> outputArgs; // stream selection, codecs, length, container flags
    bool outVideo = false;               // moving video is kept
    bool outAudio = false;
    double cutSeconds = 0.0;   // where the copy starts in the source
    double lengthSeconds = -1; // how much of the source it takes from there; -1 to the end
};

// Pure function (plus libavformat's muxer and codec tables); any thread.
StreamCopyPlan PlanStreamCopy(const StreamCopyRequest& request);

// Room to keep for an MP4's index at the front of the file, so that the muxer writes it there when
// the copy ends instead of moving it there in a second pass over the whole file (for a film, as long
// as the copy itself). An upper bound from each kept stream's packet count: the container's own,
// else its length times its rate, only the share of `sourceSeconds` that `keptSeconds` takes. 0 when
// a stream's count cannot be bounded (a Matroska subtitle track, a cover picture stored in the
// index): the index is then moved afterwards. Pure function.
long long MoovReserveBytes(const std::vector<AvStreamInfo>& kept, double sourceSeconds, double keptSeconds,
                           int chapters);

// Replaces the room kept for the index by moving the index to the front after the copy, for a copy
// whose index outgrew its room; false when `args` kept none.
bool MoveIndexAfterTheCopy(std::vector<std::string>* args);

// ffmpeg's error output says the index outgrew the room kept for it.
bool IndexOutgrewItsRoom(const std::string& errorText);

// The conversion of a recipe that copies the video: reads where in `mediaInput` the copy can start
// (bounded like a probe), then plans it. Main thread.
ConversionPlan TranslateStreamCopy(const ModernRecipe& recipe, const LegacyCommand& command,
                                   const AvProbeResult& source, const std::string& mediaInput);

// The line with the times of the source the output holds: from `cutSeconds` for `outputSeconds`,
// for a start mark of `startMark`.
std::string CutTimesLine(double cutSeconds, double startMark, double outputSeconds);
