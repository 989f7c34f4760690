#pragma once
// Names of a numbered file series from a pattern such as "/home/me/cam/clip(*).mpg". Pure functions.

#include <functional>
#include <optional>
#include <string>

// The widest number the batch dialog accepts in its "Wildcard bytes" field.
inline constexpr int kMaxBatchDigits = 10;

// True when the pattern has both an opening and a closing parenthesis.
bool BatchPatternHasPlaceholder(const std::string& pattern);

// The name for number `n`: the text before the first "(", the number zero-padded to at least
// `digitCount` digits (1 means no padding; a longer number is never cut), then the text after the
// three-character placeholder that starts at that "(". The placeholder is always taken as three
// characters, so "file(**).avi" gives names ending in ").avi". A count outside 1..kMaxBatchDigits
// is treated as 1; a pattern without "(" is returned unchanged.
std::string BatchFileName(const std::string& pattern, long long n, int digitCount);

// A series read from one of its files: "/cam/clip07.mpg" gives the pattern "/cam/clip(*).mpg", the
// number 7 and 2 digits. The number is the last run of digits in the file's name (not its folder or extension).
// Nothing when the name has no digits, the run is wider than kMaxBatchDigits or above int range, or a
// "(" comes before it (the placeholder is always found at the first "(").
struct BatchSeries
{
    std::string pattern;
    int number = 0;
    int digitCount = 1;
};
std::optional<BatchSeries> BatchSeriesFromFile(const std::string& path);

// The last number of the unbroken run that starts at `series.number`, looking at most `limit` names
// ahead; `exists` says whether a name is there. Returns series.number when the next one is missing.
int LastNumberInSeries(const BatchSeries& series, int limit, const std::function<bool(const std::string&)>& exists);
