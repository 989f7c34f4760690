#include "mediatools/BatchNames.h"

bool BatchPatternHasPlaceholder(const std::string& pattern)
{
    return pattern.find('(') != std::string::npos && pattern.find(')') != std::string::npos;
}

std::string BatchFileName(const std::string& pattern, long long n, int digitCount)
{
    const std::size_t p = pattern.find('(');
    if (p == std::string::npos)
        return pattern;
    const std::string prefix = pattern.substr(0, p);
    // A placeholder cut short by the end of the pattern leaves no suffix.
    const std::string suffix = p + 3 < pattern.size() ? pattern.substr(p + 3) : std::string();

    std::string digits = std::to_string(n < 0 ? -n : n);
    const int width = digitCount >= 1 && digitCount <= kMaxBatchDigits ? digitCount : 1;
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    if (n < 0)
        digits.insert(0, 1, '-');
    return prefix + digits + suffix;
}
