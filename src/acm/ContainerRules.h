#pragma once
// Which container a command line writes, and what the containers the converter uses demand:
// the DVD/SVCD/VCD targets, picture and multi-file outputs acm refuses, the codecs a container
// holds. Uses libavformat's muxer tables; any thread.

#include "LegacyOptions.h"

#include <string>

struct TargetInfo
{
    std::string videoEncoder;
    std::string audioEncoder;
    bool setsChannels = false;
    long long audioBitrate = 0;
    int sampleRate = 0;
};

// Reads a target such as "pal-dvd"; false for anything the converter never writes.
bool LookupTarget(const std::string& target, TargetInfo* info);

// The muxer: -f, else the target's own, else the one the output name suggests. Empty with `error`
// when there is none or acm cannot write it.
std::string ChooseMuxer(const LegacySettings& s, const std::string& outputPath, std::string* error);

// False when libavformat knows both and says the muxer cannot store the encoder's streams.
bool MuxerHolds(const std::string& muxer, const std::string& encoder);
