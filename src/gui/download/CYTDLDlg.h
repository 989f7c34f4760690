#pragma once
// Fetches a watch page, downloads the video it names into the download folder "YT" and closes itself
// with m_bFinished 1 and m_strFolder naming the saved file. Closing it earlier abandons the download.

#include "download/CDownloadWndBase.h"
#include "download/WatchPage.h"

#include <QString>

#include <deque>
#include <memory>
#include <string>
#include <vector>

class QProgressBar;
class YtDlpJob;

struct DownloadTask
{
    std::string address;
    std::string status; // "Downloading", then "Finished"
    uint32_t startTime = 0;
    uint32_t lastTime = 0;
    int32_t interval = 0;
    int32_t step = 0;
    int32_t done = 0;
    int32_t total = 0;
    std::vector<char> data; // the finished file and 8 zero bytes
};

class CYTDLDlg : public CDownloadWndBase
{
    Q_OBJECT

public:
    explicit CYTDLDlg(QWidget* parent = nullptr);
    ~CYTDLDlg() override;

    // The process-wide fetch counter: the number for the next download (1 first), then one more.
    static int TakeFetchNumber();
    // done × 100 ÷ total, truncated; 0 when total is 0.
    static int Percent(int32_t done, int32_t total);

    QProgressBar* m_progress;
    QString m_strPageUrl; // set before the dialog is shown
    char m_szDownloadUrl[kDownloadUrlSize] = {};
    int m_bFinished = 0;
    int m_nFileNumber = 0; // set before the dialog is shown
    QString m_strFolder;   // the download folder; the saved file after success

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

    int OnCheckTime(const std::string& address, const std::string& lastModified) override;
    void OnDownloadFinished(const std::string& address, const char* data, int32_t size) override;
    void OnDownloadProgress(const std::string& address, int32_t done, int32_t total) override;

private:
    void startPageFetch();
    // On the page-fetch thread: the page had no marker line, so yt-dlp fetches the address.
    void fetchWithYtDlp(const std::shared_ptr<WindowLink>& link, const std::string& program, const std::string& page);
    DownloadTask* findTask(const std::string& address);
    bool saveFile(const QString& path, const DownloadTask& task);

    std::deque<std::unique_ptr<DownloadTask>> m_tasks;
    bool m_created = false;
    std::shared_ptr<YtDlpJob> m_ytDlp; // the running yt-dlp, ended when the dialog closes
};
