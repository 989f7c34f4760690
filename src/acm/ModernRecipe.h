#pragma once
// The "-zm-*" options: a conversion described by what the output should be (container, encoder,
// constant quality, speed, a box to fit in, bit depth, audio encoder and bit rate) rather than by
// ffmpeg's options. A command holding any of them is read as a whole by these rules, and only -i,
// -ss, -t and -y of the legacy dialect may stand beside them. Pure functions; any thread.

#include "LegacyCommand.h"

#include <string>

struct ModernRecipe
{
    std::string format; // mp4, webm, matroska, m4a, mp3, opus, flac, wav, same
    std::string video;  // libx264, libx265, libsvtav1, libvpx-vp9, copy, none
    int crf = 0;
    std::string preset; // x264/x265 preset name, SVT-AV1 preset number, VP9 -cpu-used; "-" for none
    int boxWidth = 0;   // 0x0: the source's own size
    int boxHeight = 0;
    int depth = 8;      // 8 or 10 bits per sample
    std::string audio;  // aac, libopus, libmp3lame, flac, pcm_s16le, copy, none
    int audioKbps = 0;  // per stereo track; 0 for lossless, PCM and copy
    std::string start;  // -ss as given, empty for none
    std::string length; // -t as given, empty for none

    bool encodesVideo() const { return video != "copy" && video != "none"; }
    bool encodesAudio() const { return audio != "copy" && audio != "none"; }
};

struct ModernRecipeResult
{
    bool ok = false;
    std::string error; // names the option and what is wrong with it
    ModernRecipe recipe;
};

// True when the command holds any -zm-* option.
bool IsModernCommand(const LegacyCommand& command);

// Reads and checks every -zm-* option (all eight must be there, once each) and refuses any legacy
// option beside them other than -ss and -t.
ModernRecipeResult ParseModernRecipe(const LegacyCommand& command);

// Containers that hold a single audio stream and no video.
bool IsSingleAudioFormat(const std::string& format);
// Containers that hold no video at all.
bool IsAudioOnlyFormat(const std::string& format);
