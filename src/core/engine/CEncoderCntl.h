#pragma once
// The controller the windows and the front end talk to: owns the encoder object, forwards probes,
// conversions and stop requests, and turns exceptions into trace entries.
// Create/Destroy/GetMediaInfo: the owner's thread. Convert: the conversion worker thread (blocks until
// the encoder has ended). Stop: any thread, while Convert runs on another.

#include "engine/CEncoderBase.h"

#include <atomic>
#include <memory>

class CEncoderCntl
{
public:
    CEncoderCntl() = default;
    virtual ~CEncoderCntl();
    CEncoderCntl(const CEncoderCntl&) = delete;
    CEncoderCntl& operator=(const CEncoderCntl&) = delete;

    // 0 when `init` is null; otherwise creates the encoder and gives the result of its Init (0 for a
    // missing callback; the encoder then exists anyway).
    int Create(const EncoderInit* init);
    // Always 1; harmless when there is no encoder. Never while Convert runs: stop and join first.
    int Destroy();
    // Probes `path` into `item->source` and its flags. 0 for a null or empty path, a null item or no
    // encoder, or when neither probe could read the file.
    int GetMediaInfo(const char* path, MediaItem* item);
    // Converts one prepared job: 0 for a null item (traced), otherwise bDoConvert. On 1 the job's
    // outPath carries the output extension; success is judged by that file.
    int Convert(MediaItem* item);
    // 0 without an encoder or when the process could not be run or its output not handled; 1 when
    // the encoder ran (or the command line could not be built and nothing was started).
    int bDoConvert(MediaItem& item);
    void Stop();
    // True when the conversion that runs or ran last was stopped (see CEncoderBase::WasStopped).
    bool WasStopped() const;
    // Starts the next conversion's job now (see CEncoderBase::BeginJob): a stop from now on ends it.
    void BeginJob();

    CEncoderBase* encoder() const { return m_encoder.get(); }

private:
    std::unique_ptr<CEncoderBase> m_encoder;
};
