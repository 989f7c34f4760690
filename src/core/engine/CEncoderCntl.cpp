/*
 * Holds one CFFmpegEncoder behind the controller's calls. Create makes the encoder and initialises
 * it, and Destroy closes and drops it, which also happens at destruction. The other calls forward
 * to the encoder and return 0 or do nothing when there is no encoder or a pointer is null.
 */
#include "engine/CEncoderCntl.h"

#include "app/Trace.h"
#include "engine/CFFmpegEncoder.h"

#include <new>

CEncoderCntl::~CEncoderCntl()
{
    Destroy();
}

int CEncoderCntl::Create(const EncoderInit* init)
{
    // Without settings no encoder is made, and later calls find m_encoder empty.
    if (!init)
        return 0;
    try {
        m_encoder = std::make_unique<CFFmpegEncoder>();
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // The result of Init is returned unchanged.
    return m_encoder->Init(init);
}

int CEncoderCntl::Destroy()
{
    if (m_encoder) {
        m_encoder->Close();
        // Close runs before the encoder is released. Destroy returns 1 even when there was nothing
        // to close.
        m_encoder.reset();
    }
    return 1;
}

int CEncoderCntl::GetMediaInfo(const char* path, MediaItem* item)
{
    if (!path || !*path || !item || !m_encoder)
        return 0;
    return m_encoder->bGetMediaFileContent(path, *item);
}

int CEncoderCntl::Convert(MediaItem* item)
{
    if (!item) {
        TraceWrite("Module:.\\COMMON\\CEncoderCntl,Line:109,pointer is NULL ");
        return 0;
    }
    return bDoConvert(*item);
}

int CEncoderCntl::bDoConvert(MediaItem& item)
{
    try {
        if (!m_encoder)
            return 0;
        // Only a command line built with result 1 goes on to Run.
        if (m_encoder->BuildCommandLine(item) != 1)
            return 1;
        return m_encoder->Run(item.outPath, item.formatId);
    } catch (...) {
        TraceWrite("Module:.\\COMMON\\CEncoderCntl,Line:173,bDoConvert raise exception");
        return 0;
    }
}

void CEncoderCntl::Stop()
{
    try {
        if (m_encoder)
            m_encoder->Stop();
    } catch (...) {
    }
}

bool CEncoderCntl::WasStopped() const
{
    // Without an encoder this is false.
    return m_encoder && m_encoder->WasStopped();
}

void CEncoderCntl::BeginJob()
{
    if (m_encoder)
        m_encoder->BeginJob();
}
