#pragma once
// Pieces of an HTTP response as the download worker reads them. Pure functions.

#include <cstdint>
#include <string>
#include <string_view>

// The status code exactly as the status line writes it: "HTTP/1.1 200 OK" gives "200", "HTTP/1.1 0200
// OK" gives "0200"; empty when the line has no blank.
std::string StatusCodeText(std::string_view statusLine);

// A header line "Name: value" (line end included or not): true for `name` (any case), with the value
// trimmed of blanks and tabs.
bool HeaderValue(std::string_view line, std::string_view name, std::string* value);

// The Content-Length text as a 32-bit count: leading white space and one sign skipped, decimal digits
// read up to the first other character. A text without leading digits, a negative number or one above
// 2^31 - 1 gives 0, which means the length was not announced.
int32_t ContentLengthValue(std::string_view text);
