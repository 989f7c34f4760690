#pragma once
// Turns a parsed legacy command into what Debian's ffmpeg 5.1 must be told to produce the same
// container, codecs, frame size, frame rate, bit rates, channels and sample rate. Options that
// modern ffmpeg spells differently are rewritten; options with no modern meaning are dropped with
// a note. Pure function of its inputs (plus libavformat's muxer lookup); any thread.

#include "LegacyCommand.h"
#include "engine/AvProbe.h"

#include <string>
#include <vector>

struct ConversionPlan
{
    bool ok = false;
    std::string error;
    std::vector<std::string> notes; // one line each, for stderr

    std::string mediaInput;              // the file ffmpeg reads (a script's source, or the input)
    std::vector<std::string> inputArgs;  // before -i: start position
    std::vector<std::string> targetArgs; // -target first, so later options override it
    std::vector<std::string> videoArgs;  // stream selection, codec, size, rate, quality, filters
    std::vector<std::string> audioArgs;  // stream selection, codec, bit rate, channels, filters
    std::vector<std::string> commonArgs; // length, metadata, threads
    // Only for the ffmpeg that writes the output (never for one that encodes audio beside it): the
    // streams past the first video and audio, chapters and tags taken from the source, container flags.
    std::vector<std::string> writerArgs;
    std::string muxer; // ffmpeg -f name, always set
    std::string outputPath;

    std::string audioEncoder; // the encoder ffmpeg will use for the audio; empty when it is not known

    bool outVideo = false; // the output gets a video stream (the source has one)
    bool outAudio = false;
    double startSeconds = 0.0;
    double lengthSeconds = -1.0; // -1: up to the end of the source

    bool serialOnly = false;     // every stream in one ffmpeg (the audio cannot be encoded beside it)
    bool keepSourceTime = false; // the output gets the source's modification time
    // A stream copy starts at a keyframe, not at the start mark: the times it kept are reported.
    bool reportsCut = false;
    double startMark = 0.0;

    // AMR-NB audio: ffmpeg hands acm 8 kHz mono 16-bit PCM, acm encodes it with opencore-amrnb and
    // muxes the result with the video. audioArgs then holds the PCM filter arguments only.
    // 2: the video is encoded twice, the first pass only measuring (see TwoPassArgs).
    int passes = 1;
    std::string videoEncoder; // as ffmpeg names it; empty without video

    bool amrAudio = false;
    int amrMode = 7; // opencore mode index: 0 = 4.75 kbit/s ... 7 = 12.2 kbit/s
};

// Whether ffmpeg's `encoder` can encode in two passes (x264, x265 and the MPEG-1/2/4 family).
bool EncoderHasTwoPasses(const std::string& encoder);
// The video options of pass `pass` (1 or 2) of a two-pass encode whose log lives at `logBase`.
std::vector<std::string> TwoPassArgs(const std::string& encoder, int pass, const std::string& logBase);

// `source` is the probe of `mediaInput`; `convertFps` asks for a constant 23.976 frames per second
// before the output options (a script's convertfps=true).
// Reads the start (-ss) and length (-t) into `plan`, checked against the source's length. False
// with `why` when one is unreadable or leaves nothing to convert.
bool PlanRange(const std::string& start, const std::string& length, const AvProbeResult& source, ConversionPlan& plan,
               std::string* why);

ConversionPlan TranslateLegacy(const LegacyCommand& command, const AvProbeResult& source, const std::string& mediaInput,
                               bool convertFps);
