#pragma once
// The profile files: the quality-based formats and their profiles, kept as readable text rather than
// in code, in the program folder ("profiles.ini", shipped with the program) and in the user's data
// folder ("user-profiles.ini", written by the profile editor's "Save as…").
//
//   # a comment
//   [format]
//   title = To MP4 (H.264/H.265)
//
//   [profile]
//   name = H.264 1080p
//   description = H.264 and AAC in MP4, at most 1920x1080, for any player and the web
//   container = mp4
//   video = libx264
//   crf = 22
//   preset = fast
//   box = 1920x1080
//   depth = 8
//   audio = aac
//   abitrate = 160
//
// container: mp4, webm, matroska, m4a, mp3, opus, flac, wav or same (the source's own); video and
// audio: an ffmpeg encoder, copy or none; preset "-" where the encoder takes none; box 0x0 keeps the
// source's size; depth 8 or 10; abitrate in kbit/s per track, 0 for lossless, PCM and copy.
// A profile belongs to the [format] above it; description is the only key a profile may leave out.
// Comments are whole lines. Parsing is pure (any thread); loading reads files.

#include "profiles/ProfileTable.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kProfileFileName = "profiles.ini";
inline constexpr const char* kUserProfileFileName = "user-profiles.ini";

struct ProfileFileProblem
{
    int line = 0; // 1-based line the problem is on (a profile's faults: its [profile] line)
    std::string message;

    bool operator==(const ProfileFileProblem&) const = default;
};

struct ParsedProfileFile
{
    std::vector<QualityFormat> formats;         // in file order, each profile whole and checked
    std::vector<ProfileFileProblem> problems;   // in line order; a faulty profile is left out
    std::vector<int> formatLines;               // the [format] line of each format
    std::vector<std::vector<int>> profileLines; // the [profile] line of each row of each format
};

// Reads a profile file's text. Every value is checked for its form and range; whether the encoders
// exist on this system is CheckProfileEncoders' part.
ParsedProfileFile ParseProfileFile(std::string_view text);

// The text of one format with one profile, as ParseProfileFile reads it back (appended to the
// user's file by "Save as…"). Empty when a field could not be read back as it is (a line break
// in a name, say).
std::string FormatProfileEntry(const std::string& formatTitle, const OutputProfile& profile);

// Empty when every encoder `profile` names is one this program drives and `hasEncoder` knows it;
// otherwise why not, naming the encoder.
std::string CheckProfileEncoders(const OutputProfile& profile,
                                 const std::function<bool(const std::string&)>& hasEncoder);
// Whether this system's ffmpeg has an encoder of that name.
bool FfmpegHasEncoder(const std::string& name);

// Reads both files into the table's quality-based formats (SetQualityFormats). The program's file
// is taken whole or not at all: a fault in it leaves out every quality-based format, so that a
// stored choice never lands on another row. The user's file adds its profiles to the formats of
// the same title; a faulty profile there, or one whose encoder is missing, is left out alone.
// Returns one line per problem, "<file>:<line>: <message>", for the trace and the user.
std::vector<std::string> LoadProfileFiles(const std::string& programFile, const std::string& userFile,
                                          const std::function<bool(const std::string&)>& hasEncoder = FfmpegHasEncoder);

// Appends `profile` under `formatTitle` to the user's file, written whole under a temporary name
// and renamed into place. False with `error` set when the name is taken in that format (by the
// table or the file) or the file cannot be written.
bool SaveUserProfile(const std::string& userFile, const std::string& formatTitle, const OutputProfile& profile,
                     std::string* error);

// The program's files: kProfileFileName in the program folder, kUserProfileFileName in the data
// folder. Call before LoadSettings.
std::string UserProfileFilePath();
std::vector<std::string> LoadProgramProfileFiles();
// Writes the problems to the trace (call after LoadSettings, which starts it) and returns the text
// to show the user: what is left out, and where it is said why.
std::string ReportProfileProblems(const std::vector<std::string>& problems);
