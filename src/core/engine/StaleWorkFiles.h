#pragma once
// The encoder's work files beside an output: ".acm-<pid>-<random>-<label>.part", each held under an
// advisory lock (flock) for as long as its conversion runs, so that anyone can tell a live work file
// from one that an encoder ended by force (or a power cut) left behind. Any thread.

#include <string>

inline constexpr const char* kWorkFilePrefix = ".acm-";
inline constexpr const char* kWorkFileSuffix = ".part";

// Removes the work files in `folder` that no running conversion holds (their lock can be taken).
void RemoveStaleWorkFiles(const std::string& folder);
