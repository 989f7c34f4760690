#pragma once
// The output formats and their profiles: the eleven built-in device formats, then the quality-based
// formats read from the profile files at start-up (SetQualityFormats); the codec lists and the value
// lists, and the conversions between a profile and the twelve stored selection indices. Constant
// once start-up has loaded the files; any thread. The tables are in ProfileTable.cpp, the
// conversions and the combos' rules in ProfileSelection.cpp.

#include "profiles/ModernSettings.h"

#include <span>
#include <string>
#include <vector>

struct OutputProfile
{
    std::string name;
    std::string videoCodec;
    std::string videoBitrate;
    std::string frameRate;
    std::string frameSize;
    std::string aspect;
    std::string audioCodec;
    std::string audioBitrate;
    std::string sampleRate;
    int channels = 0;        // 0 = Mono, 1 = Stereo; the encoder gets channels + 1
    int volume = 0;          // 256 = 100 %
    int variant = 0;         // per-format preset, read by the command-line builder
    std::string description; // one line, the Profile combo's tooltip; empty for the device rows
    ModernSettings modern;   // set for the quality-based profiles only
    // "Fit to size": each file's video bit rate is worked out to make its output this many MB
    // (10^6 bytes), encoded in two passes where the encoder has them; 0 keeps videoBitrate.
    int fitMegabytes = 0;

    bool isModern() const { return !modern.empty(); }
    bool operator==(const OutputProfile&) const = default;
};

struct OutputFormat
{
    std::string title;
    int formatId = 0;
    std::span<const OutputProfile> rows;

    int rowCount() const { return static_cast<int>(rows.size()); }
};

struct CodecList
{
    int formatId = 0;
    std::vector<std::string> video;
    std::vector<std::string> audio;
};

// The twelve indices that option.ini keeps, in their order in memory.
struct ProfileSelection
{
    int OutFMT = 0;
    int Profile = 0;
    int VCodec = 0;
    int VFR = 0;
    int VBR = 0;
    int Size = 0;
    int Apsect = 0;
    int ACodec = 0;
    int ACH = 0;
    int ABR = 0;
    int ASR = 0;
    int VOL = 0;

    bool operator==(const ProfileSelection&) const = default;
};

// The device formats are the first kDeviceFormatCount, always; the quality-based ones follow.
inline constexpr int kDeviceFormatCount = 11;
// Format numbers of the quality-based formats: this plus their place among them.
inline constexpr int kFirstQualityFormatId = 101;

const std::vector<OutputFormat>& OutputFormats(); // in Output Format combo order

struct QualityFormat
{
    std::string title;
    std::vector<OutputProfile> rows;
};
// Puts `formats` after the device formats, replacing those set before. Only while no other thread
// reads the table and nothing holds a row of it (start-up, or a test between two windows).
void SetQualityFormats(std::vector<QualityFormat> formats);
// True for a format index past the device formats.
bool IsQualityFormat(int formatIndex);
const std::vector<CodecList>& CodecLists();
const CodecList* FindCodecList(int formatId); // nullptr when the format number has no entry

const std::vector<std::string>& VideoBitrateList();
const std::vector<std::string>& AudioBitrateList();
const std::vector<std::string>& SampleRateList();
const std::vector<std::string>& AspectList();
const std::vector<std::string>& FrameRateList();
const std::vector<std::string>& FrameSizeList();
const std::vector<std::string>& ChannelsList();

// Index of the format whose title is exactly `title`, or -1.
int FindFormatByTitle(const std::string& title);
// The format with that title; the first format when none matches (what the combos rely on).
int FormatIndexByTitleOrFirst(const std::string& title);
// Row index of the first row of `format` named exactly `name`, or -1.
int FindRowByName(const OutputFormat& format, const std::string& name);

// Updates `selection` in place from a profile of format number `formatId`; fields with no match
// keep their values. False only when `selection` is null.
bool SelectionFromProfile(const OutputProfile& profile, int formatId, ProfileSelection* selection);
// Fills `profile` from the indices; name and variant come from the real row. False only when
// `profile` is null. Out-of-range indices leave the field as it was.
bool ProfileFromSelection(const ProfileSelection& selection, int formatId, OutputProfile* profile);
// Rewrites a profile codec name into the encoder's name (kind 1 = video, 2 = audio).
void EncoderCodecName(int kind, std::string& name);

// The defaults of the twelve [Video] keys, each used when its own key is missing from option.ini.
ProfileSelection DefaultSelection();
// The selection of a fresh installation: the row the combos start on (format 4, row 0 "PAL DVD
// Video") in index form, so the profile rebuilt from it is that row and not other values under its name.
ProfileSelection FreshSelection();
// True when every index lies inside its list and OutFMT/Profile name a real row (VOL is a value,
// not an index, and is not checked).
bool IsSelectionInRange(const ProfileSelection& selection);

// The main window's profile state and the rules its combos apply.
struct ProfileState
{
    OutputProfile currentProfile;
    OutputProfile runProfile;
    ProfileSelection selection;
};
// Start-up: profiles rebuilt from the stored selection.
void ApplyStartupSelection(ProfileState& state);
// Output Format combo changed to `title`: row 0 of that format.
void ApplyFormatChanged(ProfileState& state, const std::string& title);
// Profile combo changed to `row` while the Output Format combo shows `title`.
void ApplyProfileChanged(ProfileState& state, const std::string& title, int row);
