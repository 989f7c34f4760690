#pragma once

#include <string>
#include <string_view>

// Every byte outside the unreserved set (letters, digits, "-._~") as %XX, so that any bytes, names
// that are not UTF-8 included, travel as plain text that no reader can take for a separator or a
// scheme.
std::string PercentEncode(std::string_view bytes);

// The reverse of PercentEncode, strictly: false (and `out` unspecified) for text it never writes, such
// as a raw byte outside the unreserved set or a "%" without two hex digits.
bool PercentDecode(std::string_view text, std::string* out);
