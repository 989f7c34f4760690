#pragma once
// The profile editor's rules that need no window: which format number the editor works with, what a
// video-codec choice does, and what the main window applies when the editor ends with OK.
// Pure functions over the profile table; any thread.

#include "profiles/ProfileTable.h"

#include <string>

// Format number of the output format titled `formatTitle` (the Output Format combo's text); the
// first format's number when no title matches.
int EditorFormatId(const std::string& formatTitle);

// What choosing video codec `codec` does in the editor of format number `formatId`: either a table row
// to show in full (`row` set, and its variant becomes the current one), or only a new variant.
// Formats 4 and 8 never load a row: their variant moves one step from the variant the editor opened
// with. Codecs without a rule keep `currentVariant`.
struct VideoCodecChoice
{
    const OutputProfile* row = nullptr;
    int variant = 0;
};
VideoCodecChoice EditorVideoCodecChoice(int formatId, const std::string& codec, int initialVariant, int currentVariant);

// The editor ended with OK having produced `editedProfile` for format number `formatId`:
//   runProfile := editedProfile; a fresh all-zero selection is filled from it; only when the user
//   pressed Save does it become `selection` and runProfile become `currentProfile`.
// Returns the fresh selection's Profile row (0 when the name matched no row), which the main window
// selects in its Profile combo without raising a change notification.
int ApplyEditorResult(ProfileState& state, const OutputProfile& editedProfile, int formatId, bool savedFlag);
