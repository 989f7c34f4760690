/*
 * Works out the profile editor's choices without a window. EditorFormatId maps the combo's title
 * to a format number. EditorVideoCodecChoice first looks for a table row whose video codec
 * matches, and only when none is found, or for formats 4 and 8, falls back to a fixed rule table
 * that sets or shifts the variant. ApplyEditorResult writes the edited profile into the shared
 * ProfileState and fills a fresh selection from it.
 */
#include "profiles/EditorResult.h"

int EditorFormatId(const std::string& formatTitle)
{
    return OutputFormats()[FormatIndexByTitleOrFirst(formatTitle)].formatId;
}

VideoCodecChoice EditorVideoCodecChoice(int formatId, const std::string& codec, int initialVariant, int currentVariant)
{
    VideoCodecChoice choice;
    choice.variant = currentVariant;

    // Formats 4 and 8 skip the row search entirely, so they never get a row and always go to the
    // rules.
    if (formatId != 4 && formatId != 8) {
        // Every format with this number is searched; a later match wins (number 2 is shared by two
        // formats, and the second one's rows take precedence).
        for (const OutputFormat& format : OutputFormats()) {
            if (format.formatId != formatId)
                continue;
            for (const OutputProfile& row : format.rows) {
                if (row.videoCodec == codec) {
                    // This break leaves only the row loop: within one format the first matching
                    // row is kept, but the next format with the same number may still replace it.
                    choice.row = &row;
                    break;
                }
            }
        }
        if (choice.row) {
            choice.variant = choice.row->variant;
            return choice;
        }
    }

    struct Rule
    {
        int formatId;
        const char* codec;
        bool relative; // true: initialVariant + value
        int value;
    };
    // Each rule sets the variant or shifts it from the one the editor opened with: format 4 with
    // "h264" and initialVariant 5 gives 6, and format 2 with "wmv1" gives 1 whatever the variant
    // was. Format 2's and 5's rules only apply when no row matched.
    static const Rule rules[] = {
        {2, "msmpeg4", false, 3}, {2, "wmv1", false, 1}, {4, "mpeg4", true, -1}, {4, "h264", true, +1},
        {5, "h264", false, 6},    {7, "xvid", false, 0}, {8, "mpeg4", true, +1}, {8, "h264", true, -1},
    };
    for (const Rule& rule : rules) {
        if (rule.formatId == formatId && codec == rule.codec) {
            choice.variant = rule.relative ? initialVariant + rule.value : rule.value;
            break;
        }
    }
    return choice;
}

int ApplyEditorResult(ProfileState& state, const OutputProfile& editedProfile, int formatId, bool savedFlag)
{
    // runProfile takes the edit even when the user did not save, so the next run uses it.
    state.runProfile = editedProfile;
    // Value-initialised, so any field SelectionFromProfile leaves unset stays zero.
    ProfileSelection fresh{};
    SelectionFromProfile(editedProfile, formatId, &fresh);
    if (savedFlag) {
        state.selection = fresh;
        state.currentProfile = state.runProfile;
    }
    return fresh.Profile;
}
