// Names of a numbered series: whatever the pattern, a name is the text before the first "(", the
// number (padded to the asked width, never cut) and the text after the three-character placeholder.

#include "FuzzInput.h"
#include "mediatools/BatchNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    // n stays within int range. The width range, -2 to 12, reaches past both ends of the valid 1
    // to kMaxBatchDigits.
    const long long n = in.range(0, 2147483647);
    const int digitCount = static_cast<int>(in.range(-2, 12));
    const std::string pattern = in.rest();

    const std::string name = BatchFileName(pattern, n, digitCount);
    const size_t p = pattern.find('(');
    if (p == std::string::npos) {
        FUZZ_CHECK(name == pattern, "a pattern without '(' changed");
        return 0;
    }
    const std::string prefix = pattern.substr(0, p);
    // The suffix starts three characters after "(". It is empty when the pattern ends sooner, as
    // in "clip(*".
    const std::string suffix = p + 3 < pattern.size() ? pattern.substr(p + 3) : std::string();
    FUZZ_CHECK(name.size() >= prefix.size() + suffix.size(), "name shorter than its parts");
    FUZZ_CHECK(name.compare(0, prefix.size(), prefix) == 0, "prefix lost");
    FUZZ_CHECK(name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0, "suffix lost");
    // Whatever lies between prefix and suffix must be exactly the padded number.
    const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const int width = digitCount >= 1 && digitCount <= kMaxBatchDigits ? digitCount : 1;
    FUZZ_CHECK(number.size() >= static_cast<size_t>(width), "'%s' narrower than %d", number.c_str(), width);
    FUZZ_CHECK(number.find_first_not_of("0123456789") == std::string::npos, "'%s' is not a number", number.c_str());
    FUZZ_CHECK(std::stoll(number) == n, "'%s' is not %lld", number.c_str(), n);
    // A number longer than its width must not start with "0", unless n is 0.
    FUZZ_CHECK(number.size() == static_cast<size_t>(width) || number[0] != '0' || n == 0, "'%s' over-padded",
               number.c_str());
    return 0;
}
