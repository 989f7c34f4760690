#pragma once
// Measures how big a profile that codes to a quality makes a file: converts a few seconds from the
// middle of the job in a thread of its own, into a private temporary folder, and reports the sample's
// size. One sample at a time; a newer request replaces a waiting one. The window never waits for it:
// the destructor stops the encoder and joins the thread. Owner's (GUI) thread.

#include "engine/MediaItem.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class CEncoderCntl;

class SizeSampler final : public QObject
{
    Q_OBJECT
public:
    static constexpr int kSampleSeconds = 6;

    explicit SizeSampler(QObject* parent = nullptr);
    ~SizeSampler() override;

    // Measures `prepared` (a job ready to convert; its outPath is replaced) under `key`.
    void request(const QString& key, const MediaItem& prepared);

signals:
    // `bytes` written for `seconds` converted; 0 bytes when the sample failed. Queued to the owner.
    void measured(const QString& key, double bytes, double seconds);

private:
    void run();
    void measure(const QString& key, MediaItem job);

    std::unique_ptr<CEncoderCntl> m_cntl;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<std::pair<QString, MediaItem>> m_next;
    bool m_quit = false;
    std::thread m_thread;
};
