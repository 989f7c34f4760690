#include "download/CDownloadWndBase.h"

#include "download/DownloadWorker.h"

// The worker's side of the window: each notification becomes a call on the window's thread.
class CDownloadWndBase::Receiver final : public DownloadReceiver
{
public:
    Receiver(std::shared_ptr<WindowLink> link, CDownloadWndBase* window) : m_link(std::move(link)), m_window(window) {}

    bool IsWindow() override { return m_link->isOpen(); }
    void ProxyValidate(const std::string& address, std::string& user, std::string& password) override
    {
        m_link->send([&] { m_window->OnProxyValidate(address, user, password); });
    }
    int CheckTime(const std::string& address, const std::string& lastModified) override
    {
        int result = 0;
        m_link->send([&] { result = m_window->OnCheckTime(address, lastModified); });
        return result;
    }
    void StartDownload(const std::string& address) override
    {
        m_link->send([&] { m_window->OnStartDownload(address); });
    }
    void Progress(const std::string& address, int32_t done, int32_t total) override
    {
        // A report per 8 KiB block: waiting for the window each time would cost most of the
        // transfer's speed, and a report carries no data the worker still owns. It still arrives
        // in order, before the notification that ends the download, and never after a close.
        m_link->post([window = m_window, address, done, total] { window->OnDownloadProgress(address, done, total); });
    }
    void Finished(const std::string& address, const char* data, int32_t size) override
    {
        m_link->send([&] { m_window->OnDownloadFinished(address, data, size); });
    }
    void Error(const std::string& address) override
    {
        m_link->send([&] { m_window->OnDownloadError(address); });
    }

private:
    std::shared_ptr<WindowLink> m_link;
    CDownloadWndBase* m_window; // touched only inside send, on the window's thread, while open
};

CDownloadWndBase::CDownloadWndBase(QWidget* parent) : QDialog(parent), m_link(std::make_shared<WindowLink>(this)) {}

CDownloadWndBase::~CDownloadWndBase()
{
    m_link->close();
}

void CDownloadWndBase::done(int result)
{
    m_link->close();
    QDialog::done(result);
}

void CDownloadWndBase::AddDownload(const char* address, int priority)
{
    if (!address || !*address)
        return;
    const std::string url = address;
    m_threads.Start(url, priority,
                    [url, receiver = std::make_shared<Receiver>(m_link, this)] { RunDownload(url, *receiver); });
}

void CDownloadWndBase::OnDownloadFinished(const std::string&, const char*, int32_t) {}
void CDownloadWndBase::OnProxyValidate(const std::string&, std::string&, std::string&) {}
void CDownloadWndBase::OnDownloadError(const std::string&) {}
void CDownloadWndBase::OnStartDownload(const std::string&) {}
void CDownloadWndBase::OnDownloadProgress(const std::string&, int32_t, int32_t) {}
