/*
 * Encodes 8 kHz 16-bit little-endian PCM to an AMR-NB file. open creates the file, starts the
 * encoder and writes the header; write buffers any bytes, cuts whole frames and hands each to
 * encodeFrame; finish pads and encodes the remainder, then closes. open must succeed before write
 * or finish does anything.
 */
#include "AmrEncoder.h"

#include <cerrno>
#include <cstring>

extern "C" {
#include <opencore-amrnb/interf_enc.h>
}

namespace {
// 160 samples at 8 kHz make one 20 ms frame, or 320 bytes.
constexpr size_t kFrameSamples = 160;
constexpr size_t kFrameBytes = kFrameSamples * 2;
} // namespace

AmrEncoder::~AmrEncoder()
{
    if (m_state)
        Encoder_Interface_exit(m_state);
    if (m_file)
        std::fclose(m_file);
}

bool AmrEncoder::open(const std::string& path, int mode)
{
    // A mode outside 0-7 becomes 7: 9 gives 7, -1 gives 7.
    m_mode = mode < 0 || mode > 7 ? 7 : mode;
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file) {
        m_error = "cannot create '" + path + "': " + std::strerror(errno);
        return false;
    }
    m_state = Encoder_Interface_init(0);
    if (!m_state) {
        m_error = "AMR-NB encoder could not start";
        return false;
    }
    if (std::fwrite("#!AMR\n", 1, 6, m_file) != 6) {
        m_error = std::string("write error: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool AmrEncoder::encodeFrame(const short* samples)
{
    unsigned char out[64];
    const int n = Encoder_Interface_Encode(m_state, static_cast<Mode>(m_mode), samples, out, 0);
    if (n <= 0) {
        m_error = "AMR-NB encoder failed";
        return false;
    }
    if (std::fwrite(out, 1, static_cast<size_t>(n), m_file) != static_cast<size_t>(n)) {
        m_error = std::string("write error: ") + std::strerror(errno);
        return false;
    }
    ++m_frames;
    return true;
}

bool AmrEncoder::write(const char* data, size_t size)
{
    if (!m_state || !m_file)
        return false;
    m_pending.insert(m_pending.end(), data, data + size);
    size_t pos = 0;
    short frame[kFrameSamples];
    // Bytes already encoded are erased once after the loop; 700 pending bytes encode two frames
    // (640) and keep 60.
    while (m_pending.size() - pos >= kFrameBytes) {
        for (size_t i = 0; i < kFrameSamples; ++i) {
            const auto lo = static_cast<unsigned char>(m_pending[pos + 2 * i]);
            const auto hi = static_cast<unsigned char>(m_pending[pos + 2 * i + 1]);
            frame[i] = static_cast<short>(lo | (hi << 8));
        }
        if (!encodeFrame(frame))
            return false;
        pos += kFrameBytes;
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(pos));
    return true;
}

bool AmrEncoder::finish()
{
    if (!m_state || !m_file)
        return false;
    bool ok = true;
    if (!m_pending.empty()) {
        // Fewer than 320 bytes are pending here, so zeros fill exactly one last frame and write
        // leaves nothing.
        m_pending.resize(kFrameBytes, 0);
        ok = write(nullptr, 0);
    }
    if (std::fflush(m_file) != 0 || std::ferror(m_file)) {
        m_error = std::string("write error: ") + std::strerror(errno);
        ok = false;
    }
    // Only the first error's message is kept.
    if (std::fclose(m_file) != 0 && ok) {
        m_error = std::string("write error: ") + std::strerror(errno);
        ok = false;
    }
    // Null stops the destructor closing it again and makes later write or finish calls return
    // false.
    m_file = nullptr;
    return ok;
}
