#pragma once
// The colour side of a re-encoding: what the video filter chain and the encoder are told so that an
// HDR picture (PQ or HLG) still looks right in an 8-bit output (tone-mapped to BT.709 and tagged so),
// and a 10-bit output keeps its depth and the source's primaries, transfer and matrix.
// Pure function; any thread.

#include "engine/AvProbe.h"

#include <string>
#include <vector>

// The source's colour description as libavutil names it ("bt2020", "smpte2084", "bt2020nc", "tv");
// empty, "unknown" or "unspecified" when the file does not say.
struct SourceColour
{
    std::string primaries;
    std::string transfer;
    std::string matrix;
    std::string range;
    int bitDepth = 8; // of the decoded pictures (10 for yuv420p10le)
};

struct ColourPlan
{
    // Filters that go after scaling, so that the costly floating-point work runs at the output size.
    std::vector<std::string> filters;
    std::string pixFmt;                  // the output pixel format (-pix_fmt)
    std::vector<std::string> outputArgs; // -color_primaries/-color_trc/-colorspace/-color_range
    std::vector<std::string> notes;      // one line each, for the trace
    bool toneMapped = false;
};

// `outputDepth` is 8 or 10.
ColourPlan PlanOutputColour(const SourceColour& source, int outputDepth);

// HDR10's static metadata as `encoder` takes it among its own parameters ("key=value" each, for
// -x265-params or -svtav1-params): what the source has of the mastering display and the content
// light, nothing for what it lacks (a light level of 0,0 is "not known"), and nothing at all for
// another encoder. A mastering display whose
// values are out of range (a chromaticity beyond 1, a negative or unset fraction) is left out whole.
std::vector<std::string> Hdr10EncoderParams(const std::string& encoder, const AvMasteringDisplay& display,
                                            const AvContentLight& light);
