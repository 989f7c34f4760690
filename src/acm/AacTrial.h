#pragma once
// ffmpeg's fast AAC coder cannot always spend the bit rate it is given. When both channels carry
// the same simple sound (a clean tone, a mono source made stereo), mid/side stereo leaves the side
// channel empty and gives the middle one the whole rate, more than the coder can use even at its
// finest quantiser; the encoder then codes every packet six times over trying to use the rest, and
// the audio takes three times as long. Coded as left and right, the same sound fills the rate and
// each packet is coded once, as clean (a tone stays near 68 dB signal to noise). Sound that does use
// the rate (speech, music, noise) keeps mid/side stereo, where it does save bits. A short encode of
// two slices of the sound tells the cases apart before the conversion starts.

#include "StopRequests.h"
#include "Translate.h"
#include "engine/AvProbe.h"

#include <string>
#include <vector>

struct AacTrialSlice
{
    double start = 0;   // in the source, seconds
    double seconds = 0; // how much of it to encode
};

// The slices to encode, for `seconds` of sound converted from `startSeconds` in the source: one at a
// third and one at two thirds (a single slice could land in a pause). None when the sound is too
// short for what the trial costs to pay back.
std::vector<AacTrialSlice> PlanAacTrial(double startSeconds, double seconds);

// One slice's command, from the audio command of a concurrent conversion (the source, the audio
// options, "-output_ts_offset X -f nut pipe:1"): the slice is sought in the source, encoded with
// the same options, and written as ADTS to the standard output. Empty when the command is not one.
std::vector<std::string> AacTrialCommand(const std::vector<std::string>& audio, const AacTrialSlice& slice);

// Whether `bytes` of ADTS for `seconds` of sound fall short of `bitRate` the way they do when the
// coder cannot use the rate. A slice far below it is near-silence, which says nothing of the rest.
bool FastCoderLeavesTheRateUnused(long long bytes, double seconds, long long bitRate);

// Codes the plan's AAC as left and right ("-aac_ms 0") when the trial shows the fast coder cannot fill
// the rate; leaves the plan as it is for any other sound, any other coder or a choice already made.
// Decided once, before any path runs, so that every path writes the same stream. Runs the trial's
// ffmpegs, which the quit key stops. Main thread.
void ChooseAacStereoCoding(ConversionPlan* plan, const AvProbeResult& source, QuitWatcher* quit);
