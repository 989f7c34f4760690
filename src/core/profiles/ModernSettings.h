#pragma once
// What a quality-based profile asks of the encoder. The device rows carry none of it (their empty
// `container` says so): their settings are the bit rates and sizes of OutputProfile.

#include <string>

struct ModernSettings
{
    std::string container; // mp4, webm, matroska, m4a, mp3, opus, flac, wav, or same (the source's)
    std::string video;     // ffmpeg's encoder name, "copy" or "none"
    int crf = 0;           // constant quality; unused for copy and none
    std::string preset;    // the encoder's speed preset; "-" where it takes none
    int boxWidth = 0;      // scale down to fit inside this box; 0x0 keeps the source's size
    int boxHeight = 0;
    int depth = 8;     // 8 or 10 bits per sample
    std::string audio; // ffmpeg's encoder name, "copy" or "none"
    int audioKbps = 0; // per track; 0 for lossless, PCM and copy

    bool empty() const { return container.empty(); }
    bool operator==(const ModernSettings&) const = default;
};
