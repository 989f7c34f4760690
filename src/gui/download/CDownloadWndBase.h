#pragma once
// A dialog that downloads files over HTTP on background threads, one per address, and hears of each
// download through six notifications, handled on its own thread while the worker waits. Closing the
// dialog cancels its downloads at once; no notification arrives after that.

#include "download/DownloadThreads.h"
#include "download/WindowLink.h"

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>

class CDownloadWndBase : public QDialog
{
    Q_OBJECT

public:
    explicit CDownloadWndBase(QWidget* parent = nullptr);
    ~CDownloadWndBase() override;

    // Starts downloading `address` on a new thread at the nice value `priority`; nothing for an empty
    // address or one whose download still runs. Any thread.
    void AddDownload(const char* address, int priority);

    void done(int result) override;

protected:
    // Nonzero to go on, 0 abandons the download.
    virtual int OnCheckTime(const std::string& address, const std::string& lastModified) = 0;
    // `data` holds `size` bytes and 8 zero bytes after them; valid only during the call.
    virtual void OnDownloadFinished(const std::string& address, const char* data, int32_t size);
    // After a 407 from the proxy: the user name and password for the single retry.
    virtual void OnProxyValidate(const std::string& address, std::string& user, std::string& password);
    virtual void OnDownloadError(const std::string& address);
    virtual void OnStartDownload(const std::string& address);
    // total is 0 when the server announced no length.
    virtual void OnDownloadProgress(const std::string& address, int32_t done, int32_t total);

    // For this window's own background threads.
    const std::shared_ptr<WindowLink>& link() const { return m_link; }

private:
    class Receiver;

    std::shared_ptr<WindowLink> m_link;
    DownloadThreadTable m_threads;
};
