#pragma once
// Conversion mode of acm: reads the source (or a source script), translates the legacy options,
// runs ffmpeg (and the AMR-NB encoder where asked), prints progress lines, honours the quit key,
// and leaves either a complete output file or none. Main thread only; blocks until done.

#include "LegacyCommand.h"

// Exit status: 0 converted (or stopped on request with a playable file), 1 failed.
int RunConversion(const LegacyCommand& command);
