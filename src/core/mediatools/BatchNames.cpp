/*
 * Builds and reads the names of a numbered file series. BatchFileName puts a zero-padded number in
 * place of the three characters that start at a pattern's first "(", and BatchSeriesFromFile goes
 * the other way, turning a file name's last run of digits into a "(*)" pattern plus its number and
 * width. LastNumberInSeries feeds that pattern back through BatchFileName, one number at a time,
 * and asks the caller's `exists` about each name. No state is kept between calls.
 */
#include "mediatools/BatchNames.h"

#include <climits>

bool BatchPatternHasPlaceholder(const std::string& pattern)
{
    // Only the presence of both characters is checked, not their order or the placeholder's
    // length, so ")x(" also passes.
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

    // The sign is put back in front only after padding: n = -7 with digitCount 3 gives "7", then
    // "007", then "-007".
    std::string digits = std::to_string(n < 0 ? -n : n);
    const int width = digitCount >= 1 && digitCount <= kMaxBatchDigits ? digitCount : 1;
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    if (n < 0)
        digits.insert(0, 1, '-');
    return prefix + digits + suffix;
}

std::optional<BatchSeries> BatchSeriesFromFile(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // The extension's digits ("mp4", "3gp") are not a running number.
    const std::size_t dot = path.rfind('.');
    // Digits are searched for backwards from the extension's dot, or from the end when the name
    // has no dot: "/cam/clip07.mpg" has nameStart 5 and a dot at 11, so end stays 11 and start
    // walks back to 9, giving width 2.
    std::size_t end = dot != std::string::npos && dot > nameStart ? dot : path.size();
    while (end > nameStart && !(path[end - 1] >= '0' && path[end - 1] <= '9'))
        --end;
    if (end == nameStart)
        return std::nullopt;
    std::size_t start = end;
    while (start > nameStart && path[start - 1] >= '0' && path[start - 1] <= '9')
        --start;
    const std::size_t width = end - start;
    // A "(" anywhere before the digits, including in the folder, is refused; find gives npos when
    // there is none, which is never below start.
    if (width > static_cast<std::size_t>(kMaxBatchDigits) || path.find('(') < start)
        return std::nullopt;
    // At most ten digits always fit in long long, so stoll cannot overflow here; 9999999999 gets
    // through and is refused just below.
    const long long number = std::stoll(path.substr(start, width));
    if (number > INT_MAX)
        return std::nullopt;
    BatchSeries series;
    series.pattern = path.substr(0, start) + "(*)" + path.substr(end);
    series.number = static_cast<int>(number);
    series.digitCount = static_cast<int>(width);
    return series;
}

int LastNumberInSeries(const BatchSeries& series, int limit, const std::function<bool(const std::string&)>& exists)
{
    int last = series.number;
    // `last < INT_MAX` keeps ++last from overflowing; a limit of 0 or less returns series.number
    // without calling `exists`.
    for (int step = 0; step < limit && last < INT_MAX; ++step) {
        if (!exists(BatchFileName(series.pattern, static_cast<long long>(last) + 1, series.digitCount)))
            break;
        ++last;
    }
    return last;
}
