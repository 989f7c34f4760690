#pragma once
// What one stream of an open file tells the probe: a description of its own, which a conversion
// that keeps every track works from, and its share of the file-level facts (the first video's
// picture and rate, the first audio's sound, the longest stream of each kind). Any thread.

#include "engine/AvProbe.h"

#include <cstdint>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

// `value` in `base` as seconds of play; 0 when unset, not positive, or beyond kMaxPlayLengthSeconds.
double PlaySeconds(int64_t value, AVRational base);

// A tag's value as stored; empty when the tag is missing.
std::string AvTag(const AVDictionary* tags, const char* key);

// Adds stream `s` to `r`: its description to r.streams and what it adds to the file's facts.
void AddStream(const AVStream* s, AvProbeResult& r);

// For an HDR (PQ or HLG) main video whose container leaves out HDR10's static metadata: reads it from
// the first picture, where HEVC and AV1 encoders write it into the stream itself. Decodes that one
// picture, reading a bounded number of packets (and no further than `ctx`'s own deadline); moves
// `ctx`'s read position, so it comes last.
void ReadFirstPictureHdrMetadata(AVFormatContext* ctx, AvProbeResult& r);
