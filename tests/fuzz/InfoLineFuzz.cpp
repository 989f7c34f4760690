// The encoder's information line: every line the encoder can print reads back as printed, also
// with more output behind it; any other text reads as the C library's scanf reads it wherever
// that is defined (no number past int), and never stores a field it did not reach.

#include "FuzzInput.h"
#include "engine/MediaProbe.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    EncoderInfo printed;
    printed.seconds = static_cast<int>(in.range(INT32_MIN, INT32_MAX));
    printed.width = static_cast<int>(in.range(INT32_MIN, INT32_MAX));
    printed.height = static_cast<int>(in.range(INT32_MIN, INT32_MAX));
    printed.video = static_cast<int>(in.range(-2, 40));
    printed.audio = static_cast<int>(in.range(-2, 40));
    const std::string text = in.rest();

    const std::string line = FormatEncoderInfoLine(printed);
    EncoderInfo read;
    FUZZ_CHECK(ParseEncoderInfoLine(line + text, &read) == 5 && read == printed, "'%s' does not read back",
               line.c_str());

    const EncoderInfo sentinel{-7, -7, -7, -7, -7};
    EncoderInfo got = sentinel;
    const int n = ParseEncoderInfoLine(text, &got);
    FUZZ_CHECK(n >= 0 && n <= 5, "%d fields read", n);
    const int EncoderInfo::*fields[] = {&EncoderInfo::seconds, &EncoderInfo::width, &EncoderInfo::height,
                                        &EncoderInfo::video, &EncoderInfo::audio};
    for (int i = n; i < 5; ++i)
        FUZZ_CHECK(got.*fields[i] == -7, "field %d changed although only %d were read", i, n);

    size_t run = 0;
    size_t longest = 0;
    for (char c : text) {
        run = c >= '0' && c <= '9' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    if (longest <= 9) {
        EncoderInfo ref = sentinel;
        int m = std::sscanf(text.c_str(), "Duration:%d Width:%d Height:%d Video:%d Audio:%d", &ref.seconds, &ref.width,
                            &ref.height, &ref.video, &ref.audio);
        m = std::max(m, 0);
        // scanf stops at the first NUL; so does a line that reaches one, as no field matches it.
        FUZZ_CHECK(m == n && ref == got, "scanf reads %d fields, the parser %d", m, n);
    }
    return 0;
}
