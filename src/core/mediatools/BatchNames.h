#pragma once
// Names of a numbered file series from a pattern such as "/home/me/cam/clip(*).mpg". Pure functions.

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
