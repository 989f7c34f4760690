#pragma once
// Long AAC audio in pieces at once. The AAC encoder is single-threaded and takes about four times the
// processor time the video does, so on two cores one of them idles while the audio encodes. Each
// piece is a second ffmpeg encoding one stretch; acm joins their packets into the one stream the
// writing ffmpeg reads. An AAC packet stands for 1024 samples and decodes from itself and the packet
// before it, so a piece starts some packets before the stretch it gives (its encoder has settled by
// then, and the first packet it gives overlaps a packet encoded from the same sound) and goes on some
// packets past it (so the encoder's closing packets are never used). The stretches meet on the
// packet grid of a one-piece encode, so the count and timing of the packets are those of one piece.

#include "Translate.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

// Sample positions at the output rate, counted from the first sample of the conversion's audio.
struct AudioPiece
{
    long long start = 0;    // where its encoder starts (a packet boundary)
    long long keepFrom = 0; // the first packet it gives starts here (a packet boundary)
    long long keepTo = -1;  // the packets it gives end here; -1: the end of the audio
    long long end = -1;     // where its encoder stops; -1: the end of the audio
};

constexpr int kAacFrameSamples = 1024;

// The pieces for `seconds` of audio at `sampleRate`, over `cores` processors; one piece (no split)
// when the stretch is too short to gain or the split would not pay.
// `minPieceSeconds` (0: acm's own) is the least a piece must have to encode.
std::vector<AudioPiece> PlanAudioPieces(double seconds, int sampleRate, unsigned cores, double minPieceSeconds = 0);

// The output sample rate of the plan's audio, 0 when acm cannot tell it for sure.
int AacOutputRate(const ConversionPlan& plan, int sourceRate);

// One piece's command from the whole audio command (which ends "-output_ts_offset X -f nut pipe:1"):
// it encodes from `start` to `end`, with its packets' times placed as in a one-piece encode.
std::vector<std::string> PieceCommand(const std::vector<std::string>& audio, const AudioPiece& piece, int sampleRate);

// Reads each piece's NUT stream from its descriptor and writes the joined stream as NUT to `out`.
// Checks every packet lies on the one-piece grid, in order, without a gap; anything else ends the
// join as failed, and the conversion is done again in one piece. Later pieces are held in memory
// until the writer gets to them (AAC: 16 KB per second at 128 kbit/s).
class PacketJoiner
{
public:
    PacketJoiner(std::vector<AudioPiece> pieces, int sampleRate, double carrySeconds);
    ~PacketJoiner();
    PacketJoiner(const PacketJoiner&) = delete;
    PacketJoiner& operator=(const PacketJoiner&) = delete;

    // Takes the descriptors (acm's ends of the pipes); threads start at once.
    void start(const std::vector<int>& in, int out);
    // Waits for every thread; after it the descriptors are closed.
    void finish();
    // Every piece gave its whole stretch and the joined stream was written.
    bool complete() const;
    // The join went wrong in a way a one-piece encode would not (bad timing, a gap); empty otherwise.
    std::string error() const;
    // How far the joined stream has been written, in seconds from the start of the audio.
    double writtenSeconds() const;

    struct State;

private:
    std::unique_ptr<State> m_state;
};
