/*
 * Turns a command into a ConversionPlan. It refuses an output that is the input (or the script's
 * source), resolves a script to the media file it names, and rejects a bad -zm- recipe before
 * probing. It then hands the probe to one of three translators. The AAC coder override from the
 * environment is applied last, whichever route was taken.
 */
#include "SourcePlan.h"

#include "AvsScript.h"
#include "ModernRecipe.h"
#include "ModernTranslate.h"
#include "StreamCopy.h"
#include "app/SystemActions.h"

#include <algorithm>
#include <cstdlib>

namespace {

// ZEM_ACM_AAC_CODER names another of ffmpeg's AAC coders: the benchmark weighs them against each other.
void UseAacCoderFromEnvironment(ConversionPlan* plan)
{
    const char* coder = std::getenv("ZEM_ACM_AAC_CODER");
    // Acts only when the variable is set and not empty and the plan encodes with "aac". It
    // replaces the value after an existing -aac_coder, or else appends the pair.
    if (!coder || !*coder || plan->audioEncoder != "aac")
        return;
    auto& a = plan->audioArgs;
    const auto at = std::find(a.begin(), a.end(), "-aac_coder");
    if (at != a.end() && at + 1 != a.end())
        *(at + 1) = coder;
    else
        a.insert(a.end(), {"-aac_coder", coder});
}

} // namespace

std::string PlanFromSource(const LegacyCommand& command, AvProbeResult* source, ConversionPlan* plan, bool* refused)
{
    // Checked before anything is read. The refused flag tells the caller that the output must not
    // be removed.
    if (IsSameFile(command.input, command.output)) {
        *refused = true;
        return "the output file '" + command.output + "' is the source itself; nothing converted";
    }
    std::string mediaInput = command.input;
    bool convertFps = false;
    // For a script, ffmpeg reads the file the script names, so that path is compared with the
    // output again.
    if (IsAvsPath(command.input)) {
        const AvsSource script = ReadAvsScript(command.input);
        if (!script.ok)
            return "cannot use script '" + command.input + "': " + script.error;
        mediaInput = script.path;
        convertFps = script.convertFps;
        if (IsSameFile(mediaInput, command.output)) {
            *refused = true;
            return "the output file '" + command.output + "' is the script's source itself; nothing converted";
        }
    }
    ModernRecipeResult recipe;
    const bool modern = IsModernCommand(command);
    // A bad recipe is refused before the source is read.
    if (modern && !(recipe = ParseModernRecipe(command)).ok)
        return recipe.error;
    // Only a 10-bit output keeps HDR10's metadata, which may have to be read from the first picture.
    *source = AvProbeFile(mediaInput, DefaultProbeLimit(),
                          modern && recipe.recipe.depth >= 10 ? AvPictureMetadata::FromFirstPicture
                                                              : AvPictureMetadata::ContainerOnly);
    if (!source->ok)
        return "cannot read source '" + mediaInput + "': " + source->error;

    // The legacy route passes convertFps on, and so does the re-encoding recipe. A recipe whose
    // video is "copy" ignores it.
    if (!modern)
        *plan = TranslateLegacy(command, *source, mediaInput, convertFps);
    else if (recipe.recipe.video == "copy")
        *plan = TranslateStreamCopy(recipe.recipe, command, *source, mediaInput);
    else
        *plan = TranslateModern(recipe.recipe, command, *source, mediaInput, convertFps);
    if (!plan->ok)
        return plan->error;
    // Runs after every route. For the stream-copy route it does nothing, since that route sets
    // audioEncoder to "copy".
    UseAacCoderFromEnvironment(plan);
    return {};
}
