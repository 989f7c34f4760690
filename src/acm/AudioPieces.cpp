#include "AudioPieces.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

namespace {

// The encoder's window decisions and bit reservoir depend on the sound before; after this many packets
// of the same sound they no longer show in what it writes.
constexpr long long kLeadFrames = 16;
// Past its stretch a piece encodes a few packets more, so that the packets it gives never see the
// end of its input (the encoder pads the last ones with silence).
constexpr long long kTailFrames = 4;
// A second encoder costs a start, a probe and a decode of the sound before its stretch: worth it
// only when each piece has this much to encode.
constexpr double kMinPieceSeconds = 10;
constexpr unsigned kMaxPieces = 4;

std::string Seconds(long long samples, int rate, double plus = 0)
{
    char text[48];
    // Microseconds are what ffmpeg parses; that is far finer than a sample, so the position comes
    // back as the same sample.
    std::snprintf(text, sizeof text, "%.6f", plus + static_cast<double>(samples) / rate);
    return text;
}

} // namespace

std::vector<AudioPiece> PlanAudioPieces(double seconds, int sampleRate, unsigned cores, double minPieceSeconds)
{
    if (minPieceSeconds <= 0)
        minPieceSeconds = kMinPieceSeconds;
    const std::vector<AudioPiece> one = {AudioPiece{0, -kAacFrameSamples, -1, -1}};
    if (!(seconds > 0) || sampleRate <= 0)
        return one;
    unsigned n = std::min(cores, kMaxPieces);
    n = std::min<double>(n, std::floor(seconds / minPieceSeconds));
    if (n < 2)
        return one;
    const long long frames = static_cast<long long>(seconds * sampleRate) / kAacFrameSamples;
    std::vector<long long> joins; // packet boundaries where one piece hands over to the next
    for (unsigned k = 1; k < n; ++k)
        joins.push_back(frames * k / n * kAacFrameSamples);
    std::vector<AudioPiece> pieces;
    for (unsigned k = 0; k < n; ++k) {
        AudioPiece p;
        p.keepFrom = k == 0 ? -kAacFrameSamples : joins[k - 1];
        p.start = k == 0 ? 0 : p.keepFrom - kLeadFrames * kAacFrameSamples;
        p.keepTo = k + 1 < n ? joins[k] : -1;
        p.end = k + 1 < n ? p.keepTo + kTailFrames * kAacFrameSamples : -1;
        pieces.push_back(p);
    }
    return pieces;
}

int AacOutputRate(const ConversionPlan& plan, int sourceRate)
{
    int rate = sourceRate;
    for (size_t i = 0; i + 1 < plan.audioArgs.size(); ++i)
        if (plan.audioArgs[i] == "-ar")
            rate = std::atoi(plan.audioArgs[i + 1].c_str());
    // ffmpeg would pick another rate for one the encoder does not take; the grid would then be unknown.
    const AVCodec* aac = avcodec_find_encoder_by_name("aac");
    if (!aac || !aac->supported_samplerates || rate <= 0)
        return 0;
    for (const int* r = aac->supported_samplerates; *r; ++r)
        if (*r == rate)
            return rate;
    return 0;
}

std::vector<std::string> PieceCommand(const std::vector<std::string>& audio, const AudioPiece& piece, int sampleRate)
{
    std::vector<std::string> c = audio;
    auto offset = std::find(c.begin(), c.end(), "-output_ts_offset");
    if (offset == c.end() || offset + 1 == c.end())
        return {};
    const double carry = std::atof((offset + 1)->c_str());
    // The output's -ss drops the sound before the piece after the same decoding and filtering as the
    // whole, so the piece's first sample is the whole's sample at that position.
    *(offset + 1) = Seconds(piece.start, sampleRate, carry);
    std::vector<std::string> range = {"-ss", Seconds(piece.start, sampleRate)};
    if (piece.end >= 0)
        range.insert(range.end(), {"-t", Seconds(piece.end - piece.start, sampleRate)});
    // A length given for the whole counts from the piece's start: it must end where the whole ends.
    offset = std::find(c.begin(), c.end(), "-output_ts_offset");
    c.insert(offset, range.begin(), range.end());
    if (piece.end < 0) {
        for (size_t i = 0; i + 1 < c.size(); ++i) {
            if (c[i] == "-t") {
                const double whole = std::atof(c[i + 1].c_str());
                char text[48];
                std::snprintf(text, sizeof text, "%.6f", whole - static_cast<double>(piece.start) / sampleRate);
                c[i + 1] = text;
            }
        }
    }
    return c;
}

struct PacketJoiner::State
{
    struct Slot
    {
        int fd = -1;
        bool opened = false;
        bool ended = false;
        AVCodecParameters* par = nullptr;
        AVRational timeBase{0, 1};
        std::deque<AVPacket*> packets;
    };

    std::vector<AudioPiece> pieces;
    int rate = 0;
    long long carry = 0; // samples every time is moved forward by
    int out = -1;
    std::vector<Slot> slots;
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> abandon{false};
    std::atomic<double> written{0};
    bool complete = false;
    std::string error;
    std::vector<std::thread> threads;

    // The joined stream as the writer sets it up (defined below, beside the descriptor I/O).
    struct Output;

    void read(size_t k);
    void write();
    bool waitOpen(size_t k);
    bool joinStream(Output& o, const Slot& slot);
    AVPacket* nextPacket(Slot& slot);
    bool writePacket(Output& o, AVPacket* pkt, AVRational from, long long at);
    bool writePiece(Output& o, size_t k);
    void endJoin(Output& o, bool gaveAll);
    void fail(const std::string& why)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (error.empty())
            error = why;
    }
};

namespace {

struct FdIo
{
    int fd;
    const std::atomic<bool>* abandon;
};

int ReadFd(void* opaque, uint8_t* buf, int size)
{
    auto* io = static_cast<FdIo*>(opaque);
    if (io->abandon && io->abandon->load())
        return AVERROR_EOF;
    for (;;) {
        const ssize_t n = ::read(io->fd, buf, static_cast<size_t>(size));
        if (n > 0)
            return static_cast<int>(n);
        if (n == 0)
            return AVERROR_EOF;
        if (errno != EINTR)
            return AVERROR(errno);
    }
}

int WriteFd(void* opaque, uint8_t* buf, int size)
{
    auto* io = static_cast<FdIo*>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(io->fd, buf + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return AVERROR(errno ? errno : EPIPE);
        done += static_cast<int>(n);
    }
    return size;
}

AVIOContext* FdContext(FdIo* io, bool writing)
{
    constexpr int kBuffer = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
    if (!buffer)
        return nullptr;
    AVIOContext* pb = avio_alloc_context(buffer, kBuffer, writing ? 1 : 0, io, writing ? nullptr : ReadFd,
                                         writing ? WriteFd : nullptr, nullptr);
    if (!pb)
        av_free(buffer);
    return pb;
}

void FreeContext(AVIOContext*& pb)
{
    if (!pb)
        return;
    av_freep(&pb->buffer);
    avio_context_free(&pb);
}

} // namespace

struct PacketJoiner::State::Output
{
    FdIo io;
    AVIOContext* pb = nullptr;
    AVFormatContext* oc = nullptr;
    AVStream* st = nullptr;
    bool headerWritten = false;
};

void PacketJoiner::State::read(size_t k)
{
    Slot& slot = slots[k];
    FdIo io{slot.fd, &abandon};
    AVIOContext* pb = FdContext(&io, false);
    AVFormatContext* ic = avformat_alloc_context();
    bool ok = pb && ic;
    if (ok) {
        ic->pb = pb;
        ic->flags |= AVFMT_FLAG_CUSTOM_IO;
        ok = avformat_open_input(&ic, nullptr, av_find_input_format("nut"), nullptr) >= 0; // frees ic on failure
        ok = ok && ic->nb_streams == 1 && ic->streams[0]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    }
    if (ok) {
        std::lock_guard<std::mutex> lock(mutex);
        slot.par = avcodec_parameters_alloc();
        avcodec_parameters_copy(slot.par, ic->streams[0]->codecpar);
        slot.timeBase = ic->streams[0]->time_base;
        slot.opened = true;
    }
    changed.notify_all();
    if (ok) {
        AVPacket* pkt = av_packet_alloc();
        while (!abandon && av_read_frame(ic, pkt) >= 0) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                slot.packets.push_back(av_packet_clone(pkt));
            }
            av_packet_unref(pkt);
            changed.notify_all();
        }
        av_packet_free(&pkt);
    }
    if (ic)
        avformat_close_input(&ic);
    FreeContext(pb);
    // What is left unread makes its ffmpeg fail on a closed pipe, and the group ends with it.
    ::close(slot.fd);
    {
        std::lock_guard<std::mutex> lock(mutex);
        slot.ended = true;
    }
    changed.notify_all();
}

bool PacketJoiner::State::waitOpen(size_t k)
{
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return slots[k].opened || slots[k].ended; });
    return slots[k].opened;
}

// The first piece sets up the joined stream; every later one must have been encoded alike.
bool PacketJoiner::State::joinStream(Output& o, const Slot& slot)
{
    if (o.headerWritten) {
        const AVCodecParameters* par = o.st->codecpar;
        if (slot.par->sample_rate == par->sample_rate &&
            slot.par->ch_layout.nb_channels == par->ch_layout.nb_channels &&
            slot.par->extradata_size == par->extradata_size &&
            std::equal(slot.par->extradata, slot.par->extradata + slot.par->extradata_size, par->extradata))
            return true;
        fail("the audio pieces were encoded differently");
        return false;
    }
    o.pb = FdContext(&o.io, true);
    if (!o.pb || avformat_alloc_output_context2(&o.oc, nullptr, "nut", nullptr) < 0 || !o.oc ||
        !(o.st = avformat_new_stream(o.oc, nullptr))) {
        fail("cannot set up the joined audio stream");
        return false;
    }
    o.oc->pb = o.pb;
    avcodec_parameters_copy(o.st->codecpar, slot.par);
    o.st->time_base = slot.timeBase;
    if (avformat_write_header(o.oc, nullptr) < 0)
        return false; // the writing ffmpeg is gone
    o.headerWritten = true;
    return true;
}

// The next packet of a piece; null once the piece ended or the join was abandoned.
AVPacket* PacketJoiner::State::nextPacket(Slot& slot)
{
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return !slot.packets.empty() || slot.ended || abandon; });
    if (abandon || slot.packets.empty())
        return nullptr;
    AVPacket* pkt = slot.packets.front();
    slot.packets.pop_front();
    return pkt;
}

bool PacketJoiner::State::writePacket(Output& o, AVPacket* pkt, AVRational from, long long at)
{
    av_packet_rescale_ts(pkt, from, o.st->time_base);
    if (pkt->dts == AV_NOPTS_VALUE)
        pkt->dts = pkt->pts;
    pkt->stream_index = 0;
    if (av_write_frame(o.oc, pkt) < 0)
        return false; // the writing ffmpeg is gone
    written = static_cast<double>(at + kAacFrameSamples) / rate;
    return true;
}

// Passes piece k's own stretch on; true when all of it went and nothing went wrong.
bool PacketJoiner::State::writePiece(Output& o, size_t k)
{
    Slot& slot = slots[k];
    const AudioPiece& piece = pieces[k];
    long long expected = piece.start - kAacFrameSamples; // the encoder's first packet holds its priming
    bool reachedEnd = false;
    while (AVPacket* pkt = nextPacket(slot)) {
        const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        const long long at = ts == AV_NOPTS_VALUE ? std::numeric_limits<long long>::min()
                                                  : av_rescale_q(ts, slot.timeBase, AVRational{1, rate}) - carry;
        if (at != expected) {
            // Not the grid of a one-piece encode (a source whose sound starts late, a gap): joining
            // would move sound in time.
            fail("audio piece " + std::to_string(k + 1) + " has a packet at sample " + std::to_string(at) + " where " +
                 std::to_string(expected) + " was due");
            av_packet_free(&pkt);
            return false;
        }
        expected += kAacFrameSamples;
        const bool kept = at >= piece.keepFrom && (piece.keepTo < 0 || at < piece.keepTo);
        const bool wrote = !kept || writePacket(o, pkt, slot.timeBase, at);
        av_packet_free(&pkt);
        if (!wrote)
            return false;
        if (piece.keepTo >= 0 && expected >= piece.keepTo) {
            reachedEnd = true;
            break; // the rest of this piece is overlap; its reader drains it
        }
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (!error.empty())
        return false;
    // A piece that ended before its stretch did was stopped, or the sound is shorter than thought.
    return piece.keepTo >= 0 ? reachedEnd : !abandon;
}

void PacketJoiner::State::write()
{
    Output o{FdIo{out, nullptr}};
    bool gaveAll = true;
    for (size_t k = 0; k < slots.size() && gaveAll && !abandon; ++k)
        gaveAll = waitOpen(k) && joinStream(o, slots[k]) && writePiece(o, k);
    endJoin(o, gaveAll);
}

void PacketJoiner::State::endJoin(Output& o, bool gaveAll)
{
    bool failed;
    {
        std::lock_guard<std::mutex> lock(mutex);
        failed = !error.empty();
    }
    if (o.headerWritten && !failed) {
        // Also after a stop: what was joined so far is the output's sound.
        av_write_trailer(o.oc);
        avio_flush(o.pb);
    }
    if (o.oc)
        avformat_free_context(o.oc);
    FreeContext(o.pb);
    ::close(out);
    {
        std::lock_guard<std::mutex> lock(mutex);
        complete = gaveAll && !failed && o.headerWritten;
    }
    if (complete) {
        // A piece may still be encoding the packets past its stretch; its reader lets it finish.
        written = std::numeric_limits<double>::infinity();
        return;
    }
    // Pieces still encoding are of no use now.
    abandon = true;
    changed.notify_all();
}

PacketJoiner::PacketJoiner(std::vector<AudioPiece> pieces, int sampleRate, double carrySeconds)
    : m_state(std::make_unique<State>())
{
    m_state->pieces = std::move(pieces);
    m_state->rate = sampleRate;
    m_state->carry = std::llround(carrySeconds * sampleRate);
}

PacketJoiner::~PacketJoiner()
{
    finish();
}

void PacketJoiner::start(const std::vector<int>& in, int out)
{
    State& s = *m_state;
    s.out = out;
    s.slots.resize(in.size());
    for (size_t k = 0; k < in.size(); ++k)
        s.slots[k].fd = in[k];
    for (size_t k = 0; k < in.size(); ++k)
        s.threads.emplace_back([&s, k] { s.read(k); });
    s.threads.emplace_back([&s] { s.write(); });
}

void PacketJoiner::finish()
{
    for (auto& t : m_state->threads)
        if (t.joinable())
            t.join();
    m_state->threads.clear();
    for (auto& slot : m_state->slots) {
        for (AVPacket* p : slot.packets)
            av_packet_free(&p);
        slot.packets.clear();
        avcodec_parameters_free(&slot.par);
    }
}

bool PacketJoiner::complete() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->complete;
}

std::string PacketJoiner::error() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->error;
}

double PacketJoiner::writtenSeconds() const
{
    return m_state->written.load();
}
