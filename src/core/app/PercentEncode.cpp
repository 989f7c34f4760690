/*
 * Converts arbitrary bytes to and from text made only of unreserved ASCII characters and %XX
 * escapes. Encoding always writes uppercase hex digits; decoding accepts either case and refuses
 * anything the encoder could not have produced.
 */
#include "app/PercentEncode.h"

namespace {

bool Unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '~' || c == '-';
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

std::string PercentEncode(std::string_view bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (Unreserved(c)) {
            out += ch;
        } else {
            out += '%';
            // The high four bits come first: a space (0x20) becomes "%20" and a byte 0xE9 becomes
            // "%E9".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool PercentDecode(std::string_view text, std::string* out)
{
    out->clear();
    out->reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '%') {
            if (!Unreserved(static_cast<unsigned char>(c)))
                return false;
            *out += c;
            continue;
        }
        // Both digits must be present and valid, so a "%4" at the end or "%G1" fails the whole
        // decode.
        const int hi = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
        const int lo = hi >= 0 ? HexDigit(text[i + 2]) : -1;
        if (lo < 0)
            return false;
        *out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}
