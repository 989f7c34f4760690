/*
 * Measures how large a short converted sample of a job comes out, on a worker thread of its own.
 * The constructor creates the encoder control and starts the thread in run(). request() stores a
 * single pending key and job under the mutex, replacing any that is still waiting, and wakes the
 * thread. run() takes that pair and hands it to measure(), which converts a stretch of at most
 * kSampleSeconds into a folder made by mkdtemp and reports the size through a queued call. The
 * destructor sets m_quit, drops the pending pair, stops the encoder and joins the thread.
 */
#include "app/SizeSampler.h"

#include "app/AppFolder.h"
#include "engine/CEncoderCntl.h"
#include "engine/CommandLine.h"
#include "engine/SizeEstimate.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

std::string hms(int seconds)
{
    char text[32];
    // Example: 3725 seconds gives "01:02:05".
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

} // namespace

SizeSampler::SizeSampler(QObject* parent) : QObject(parent), m_cntl(std::make_unique<CEncoderCntl>())
{
    EncoderInit init;
    init.useScript = 0;
    init.progressCallback = [](int, void*) {};
    GetAppFolder(&init.appFolder);
    m_cntl->Create(&init);
    // The thread is started last and m_thread is the last member declared, so every member run()
    // touches already exists.
    m_thread = std::thread([this] { run(); });
}

SizeSampler::~SizeSampler()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_next.reset();
    }
    m_wake.notify_all();
    // The encoder is stopped before the join so the join does not have to wait out a sample in
    // progress; measure() then sees WasStopped() and reports 0 bytes.
    m_cntl->Stop();
    m_thread.join();
}

void SizeSampler::request(const QString& key, const MediaItem& prepared)
{
    {
        std::lock_guard lock(m_mutex);
        m_next.emplace(key, prepared);
    }
    m_wake.notify_all();
}

void SizeSampler::run()
{
    for (;;) {
        std::pair<QString, MediaItem> next;
        {
            std::unique_lock lock(m_mutex);
            // The predicate guards against spurious wakeups, and quitting wins over a pending
            // request.
            m_wake.wait(lock, [this] { return m_quit || m_next.has_value(); });
            if (m_quit)
                return;
            next = std::move(*m_next);
            m_next.reset();
        }
        measure(next.first, std::move(next.second));
    }
}

void SizeSampler::measure(const QString& key, MediaItem job)
{
    // A few seconds from the middle of the stretch: the opening seconds are often a still title.
    const double seconds = ConvertedSeconds(job);
    double bytes = 0;
    double sampled = 0;
    std::string folder = (std::filesystem::temp_directory_path() / "zem-sample-XXXXXX").string();
    if (seconds > 0 && ::mkdtemp(folder.data())) {
        int h = 0, m = 0, s = 0;
        ParseMark(job.startTime, &h, &m, &s);
        const int base = job.startTime.empty() ? 0 : (h * 60 + m) * 60 + s;
        // Example: 100 seconds starting at "00:01:00" gives base 60, from 50-3=47 and sampled 6,
        // so 00:01:47 to 00:01:53. For 4 seconds, from is max(0,2-3)=0 and sampled is 4.
        const int from = std::max(0, static_cast<int>(seconds / 2) - kSampleSeconds / 2);
        sampled = std::min<double>(kSampleSeconds, seconds);
        job.startTime = hms(base + from);
        // ceil makes a fractional length like 4.5 seconds cover 5 whole seconds.
        job.endTime = hms(base + from + static_cast<int>(std::ceil(sampled)));
        job.outPath = folder + "/sample";
        job.done = 0;
        m_cntl->BeginJob();
        if (m_cntl->Convert(&job) == 1 && !m_cntl->WasStopped()) {
            std::error_code ec;
            const auto size = std::filesystem::file_size(job.outPath, ec);
            if (!ec)
                bytes = static_cast<double>(size);
        }
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing; bytes has already been
        // read.
        std::filesystem::remove_all(folder, ec);
    }
    // Dropped with this object when it is gone before the answer arrives.
    QMetaObject::invokeMethod(
        this, [this, key, bytes, sampled] { emit measured(key, bytes, sampled); }, Qt::QueuedConnection);
}
