#pragma once
// The encoder behind the controller: builds a job's command line, runs the external encoder, probes
// files. CFFmpegEncoder is the one implementation. The image-slideshow operations of the original
// interface are not part of this program.

#include "engine/EncoderProcess.h"
#include "engine/MediaItem.h"

#include <string>

// Progress in percent (0..100) and the context given at Create. Called on the conversion worker
// thread. A stopped job's progress ends where the stop found it: no 100 follows a stop.
using ProgressCallback = void (*)(int percent, void* context);

struct EncoderInit
{
    int useScript = 0;                           // 1: read detector-probed sources through the source script
    ProgressCallback progressCallback = nullptr; // must be set
    void* callbackContext = nullptr;
    std::string appFolder; // program folder with its trailing "/" (where acm is)
};

class CEncoderBase : public ProcessEventSink
{
public:
    ~CEncoderBase() override = default;
    // Starts the next job early: a stop asked for from now on ends that job's conversion, even before
    // its encoder is started. BuildCommandLine starts a job itself when none was started.
    virtual void BeginJob() = 0;
    virtual int BuildCommandLine(MediaItem& item) = 0;
    virtual int Stop() = 0;
    // True when the current (or the last) job was asked to stop while it was open.
    virtual bool WasStopped() const = 0;
    virtual int Run(const std::string& outputPath, int formatId) = 0;
    virtual int Init(const EncoderInit* init) = 0;
    virtual int Close() = 0;
    virtual int bGetMediaFileContent(const std::string& path, MediaItem& item) = 0;
    virtual void SetUseScript(int useScript) = 0;
};
