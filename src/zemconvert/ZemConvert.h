#pragma once
// The zemconvert front end: the conversion of the named files, or of a watched folder's, with the
// engine the program uses; its arguments are read by ZemConvertArgs. Main thread only;
// RequestInterrupt may be called from a signal thread.

#include "ZemConvertArgs.h"

#include <iosfwd>

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1; // a file missing, unsupported, or not converted
inline constexpr int kExitUsage = 2;  // bad arguments
inline constexpr int kExitInterrupted = 130;

// Runs the front end (settings and trace already loaded). Progress goes to `out`, messages to `err`.
int RunZemConvert(const ZemConvertOptions& options, std::ostream& out, std::ostream& err, bool terminal);

// Stops the running encoder with its quit key and converts no further file.
void RequestInterrupt();
