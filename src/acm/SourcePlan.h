#pragma once
// Where a conversion's plan comes from: the source is read (through a script when the input is one)
// and probed, and the command is translated by the route its options ask for: the legacy lines, a
// -zm- recipe that re-encodes, or one that copies the video as it is. An output that is the source
// itself is refused before anything is read. Main thread (the probe and the keyframe lookup are
// bounded).

#include "LegacyCommand.h"
#include "Translate.h"
#include "engine/AvProbe.h"

#include <string>

// Empty when `plan` holds the conversion (with `source`, the probe of the file ffmpeg reads);
// otherwise why not. `refused` when the output is the source itself, which is refused without
// removing anything.
std::string PlanFromSource(const LegacyCommand& command, AvProbeResult* source, ConversionPlan* plan, bool* refused);
