#pragma once
// Turns a -zm- recipe and the probe of its source into the ffmpeg arguments of one conversion:
// the video re-encoded at constant quality in the source's own geometry (or fitted into a box),
// every audio track in order, the subtitles the container can carry, chapters and the source's
// tags. The plan runs through the same ffmpeg runner as the legacy lines. Pure function of its
// inputs (plus libavcodec's and libavformat's tables); any thread.

#include "ModernRecipe.h"
#include "Translate.h"
#include "engine/AvProbe.h"

#include <string>

// `command` gives the input and output names (the recipe comes from its options); `source` is the
// probe of `mediaInput`. `convertFps` asks for a constant 23.976 frames per second (a script's
// convertfps=true).
ConversionPlan TranslateModern(const ModernRecipe& recipe, const LegacyCommand& command, const AvProbeResult& source,
                               const std::string& mediaInput, bool convertFps = false);

struct FrameSize
{
    int width = 0;
    int height = 0;
};

// The size the picture is written at. `width` x `height` is the stored size; a picture turned by 90
// or 270 degrees for display is written upright. It keeps its size in a 0x0 box, and is otherwise
// scaled down (never up) to fit the box, which is turned to the picture's orientation first (a
// portrait picture fits a landscape box on its side). Both sides even, at least 2.
FrameSize OutputFrameSize(int width, int height, int rotation, int boxWidth, int boxHeight);

// The bit rate in kbit/s of one audio track of `channels` channels, `stereoKbps` being a stereo
// track's: a pair of full-range channels takes `stereoKbps`, a lone channel half of it, and a
// low-frequency channel (the ".1" of 5.1 and 7.1) nothing.
int AudioTrackKbps(int stereoKbps, int channels);

// The codec a subtitle track of `muxer`'s output is written in: "copy" when the container holds it as
// it is, the container's own text format for other text subtitles, or empty when it cannot take it.
std::string SubtitleCodecForMuxer(const std::string& muxer, const AvStreamInfo& subtitle);
