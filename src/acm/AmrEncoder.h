#pragma once
// AMR-NB encoding with opencore-amrnb into the storage format ("#!AMR\n" and one frame per 20 ms),
// fed with 8 kHz mono signed 16-bit little-endian samples. One thread at a time per object.

#include <cstdio>
#include <string>
#include <vector>

class AmrEncoder
{
public:
    AmrEncoder() = default;
    ~AmrEncoder();
    AmrEncoder(const AmrEncoder&) = delete;
    AmrEncoder& operator=(const AmrEncoder&) = delete;

    // mode: 0 = 4.75 kbit/s ... 7 = 12.2 kbit/s. False (with error()) when the file cannot be made.
    bool open(const std::string& path, int mode);
    // Any number of bytes; whole 160-sample frames are encoded, the rest is kept for the next call.
    bool write(const char* data, size_t size);
    // Pads and encodes the last partial frame, closes the file. False on a write error.
    bool finish();
    const std::string& error() const { return m_error; }
    long long frames() const { return m_frames; }

private:
    bool encodeFrame(const short* samples);

    void* m_state = nullptr;
    std::FILE* m_file = nullptr;
    int m_mode = 7;
    std::vector<char> m_pending;
    long long m_frames = 0;
    std::string m_error;
};
