/*
 * Small parsers for HTTP response pieces: the status code text, a named header's trimmed value and
 * a Content-Length number.
 */
#include "download/HttpResponse.h"

#include <cctype>

namespace {

std::string_view trimmed(std::string_view s)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::string StatusCodeText(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    // With "HTTP/1.1 200 OK\r\n" the line end is cut and the first blank is at 8, so the text up
    // to the next blank gives "200".
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos)
        return {};
    std::string_view rest = line.substr(blank + 1);
    return std::string(rest.substr(0, rest.find(' ')));
}

bool HeaderValue(std::string_view line, std::string_view name, std::string* value)
{
    const size_t colon = line.find(':');
    // The colon must sit right after the name, so "Content-Length : 5", with a blank before the
    // colon, does not match.
    if (colon != name.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(name[i])))
            return false;
    if (value)
        *value = std::string(trimmed(line.substr(colon + 1)));
    return true;
}

AnnouncedLength ParseContentLength(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    bool tooLarge = false;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Checking after each digit stops before int64_t could overflow on a long digit string;
        // 2147483648 gives TooLarge.
        if (value > INT32_MAX) {
            tooLarge = true;
            break;
        }
    }
    // The sign is checked before the size, so "-99999999999" and "abc" (value 0) both announce
    // nothing.
    if (negative || value == 0)
        return {};
    if (tooLarge)
        return {AnnouncedLength::TooLarge, 0};
    return {AnnouncedLength::Known, static_cast<int32_t>(value)};
}
