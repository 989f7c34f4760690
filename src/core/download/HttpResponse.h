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

// What a Content-Length text announces. Leading white space and one sign are skipped and decimal
// digits read up to the first other character. A text without leading digits, a negative number or 0
// announces nothing; a number above 2^31 - 1 is a length no download here can hold.
struct AnnouncedLength
{
    enum Kind { None, Known, TooLarge };
    Kind kind = None;
    int32_t value = 0; // the length when Known, else 0
};
AnnouncedLength ParseContentLength(std::string_view text);
