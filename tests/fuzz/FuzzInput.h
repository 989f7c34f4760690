#pragma once
// Helpers shared by the fuzz targets: a reader that takes typed values from the fuzzer's bytes
// (every read succeeds; an exhausted input reads as zeros and empty texts), and a check that ends
// the process with a message, which libFuzzer records as a finding and the corpus replay as a
// failed test.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define FUZZ_CHECK(cond, ...)                                                                                          \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                              \
            std::fprintf(stderr, __VA_ARGS__);                                                                         \
            std::fprintf(stderr, "\n");                                                                                \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

class FuzzInput
{
public:
    FuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_pos >= m_size; }

    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }

    bool flag() { return byte() & 1; }

    // A number in [lo, hi], taking as few bytes as the range needs.
    long long range(long long lo, long long hi)
    {
        if (hi <= lo)
            return lo;
        const unsigned long long span = static_cast<unsigned long long>(hi - lo);
        unsigned long long v = 0;
        for (unsigned long long left = span; left != 0; left >>= 8)
            v = (v << 8) | byte();
        return lo + static_cast<long long>(v % (span + 1));
    }

    template <typename T> const T& pick(const std::vector<T>& items)
    {
        return items[static_cast<size_t>(range(0, static_cast<long long>(items.size()) - 1))];
    }

    // A text of at most `maxLength` bytes: a length byte, then the bytes.
    std::string text(size_t maxLength)
    {
        size_t n = static_cast<size_t>(range(0, static_cast<long long>(maxLength)));
        n = std::min(n, m_size - std::min(m_pos, m_size));
        std::string s(reinterpret_cast<const char*>(m_data + m_pos), n);
        m_pos += n;
        return s;
    }

    // Everything not read yet.
    std::string rest()
    {
        if (m_pos >= m_size)
            return {};
        std::string s(reinterpret_cast<const char*>(m_data + m_pos), m_size - m_pos);
        m_pos = m_size;
        return s;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};
