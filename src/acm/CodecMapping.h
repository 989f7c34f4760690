#pragma once
// The legacy codec names and quality options mapped onto the encoders of Debian's ffmpeg 5.1.
// Pure functions (plus libavcodec's encoder tables); any thread.

#include "LegacyOptions.h"

#include <string>
#include <vector>

enum class Family { Mpv, X264, Xvid, Other };

Family FamilyOf(const std::string& encoder);
// The encoder ffmpeg knows for a legacy video codec name ("h264", "xvid", "divx", "swf"...).
std::string VideoEncoderName(const std::string& name, std::vector<std::string>& notes);
// The encoder ffmpeg picks for a muxer when no codec is named; empty when there is none.
std::string DefaultEncoder(const std::string& muxer, bool video);
// The -r value: the old NTSC texts (29.97, 23.976, 59.94) become their exact fractions.
std::string FrameRateArg(const std::string& text);
// MPEG audio layer II knows a fixed set of bit rates; the nearest one for the sample rate.
long long NearestMp2Bitrate(long long bps, int sampleRate);
// The nearest opencore-amrnb mode for a bit rate in bits per second.
int AmrModeForBitrate(long long bitsPerSecond);

// Appends what the quality options of `s` mean to `encoder` (flags, quantisers, motion search...)
// to `videoArgs` (and -threads to `commonArgs`); options with no meaning for it are dropped with a
// note.
void AppendVideoQuality(const LegacySettings& s, const std::string& encoder, std::vector<std::string>& videoArgs,
                        std::vector<std::string>& commonArgs, std::vector<std::string>& notes);
