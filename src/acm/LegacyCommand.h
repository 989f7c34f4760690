#pragma once
// The legacy ffmpeg-style option dialect that the converter writes for acm: parsing an argument
// vector (or one whole command-line text) into the input, the output and the ordered options.
// Pure functions; any thread.

#include <string>
#include <utility>
#include <vector>

struct LegacyCommand
{
    std::string input;  // after -i
    std::string output; // the one positional argument (written after -y)
    bool overwrite = false;
    // Every other option with its value, in command-line order; value-less switches have "".
    std::vector<std::pair<std::string, std::string>> options;
};

struct LegacyParseResult
{
    bool ok = false;
    std::string error; // names the offending option or argument
    LegacyCommand command;
};

// Splits a command-line text the way the converter quotes it: blanks separate words, a pair of
// double quotes groups a word (the quotes themselves are removed), several blanks count as one.
std::vector<std::string> SplitLegacyCommandLine(const std::string& text);

// Parses the arguments that follow the token. Unknown options and missing values are errors.
LegacyParseResult ParseLegacyArguments(const std::vector<std::string>& args);

// True when `name` (without the leading '-') is an option of the dialect taking no value.
bool IsLegacySwitch(const std::string& name);
// True when `name` is an option of the dialect that takes a value.
bool IsLegacyValueOption(const std::string& name);
