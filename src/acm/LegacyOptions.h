#pragma once
// The values of the legacy option dialect (times, bit rates, numbers) and the output settings a
// command line asks for once every option has been applied in order, a later one winning.
// Pure functions; any thread.

#include "LegacyCommand.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

// Effective output settings after every option has been applied in order (later wins).
struct LegacySettings
{
    std::string target;
    std::string vcodec;
    std::string acodec;
    std::string format;
    std::string vtag;
    std::string atag;
    long long vbitrate = -1;
    int width = -1;
    int height = -1;
    std::string rate;
    std::string aspect;
    long long abitrate = -1;
    int channels = -1;
    int sampleRate = -1;
    int volume = 256;
    int async = -1;
    int vsync = -99;
    std::string start;
    std::string length;
    std::string pixFmt;
    long long maxrate = -1;
    long long minrate = -1;
    long long bufsize = -1;
    bool sameq = false;
    int passes = 1; // 1 or 2
    bool bitexact = false;
    bool noVideo = false;
    bool noAudio = false;
    std::vector<std::pair<std::string, std::string>> metadata;
    std::map<std::string, std::string> quality; // g, qmin, flags, ... by legacy name
};

// Applies the options of `command` in order. False with `error` naming the offending option.
bool ApplyLegacyOptions(const LegacyCommand& command, LegacySettings* settings, std::string* error);

// Reads "HH:MM:SS", "MM:SS", or seconds with a fraction; -1 when unreadable.
double ParseLegacyTime(const std::string& text);
// Reads "1150k", "192.00k", "6M", "768000"; -1 when unreadable.
long long ParseLegacyBitrate(const std::string& text);
// Reads a finite decimal number filling the whole text.
bool ParseLegacyNumber(const std::string& text, double* out);
// A number as an option value: whole numbers without a fraction.
std::string FormatLegacyNumber(double v);
