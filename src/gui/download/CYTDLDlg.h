#pragma once
// Fetches a watch page, downloads the video it names into the download folder "YT" and closes itself
// with m_bFinished 1 and m_strFolder naming the saved file. Cancel (or closing it) earlier abandons
// the download. A failure is kept in failure(); the dialog tells it itself unless the caller will.

#include "download/CDownloadWndBase.h"
#include "download/WatchPage.h"

#include <QString>

#include <deque>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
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

    // Set before the dialog is shown when the caller reports a failure itself: the dialog then
    // closes without a message box of its own, so the user is told once.
    void setCallerReportsFailure(bool on) { m_callerReports = on; }
    // Why the dialog ended or stalled without a saved file; empty when it was not told of a failure
    // (finished, or cancelled by the user before anything went wrong).
    const QString& failure() const { return m_failure; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

    int OnCheckTime(const std::string& address, const std::string& lastModified) override;
    void OnDownloadFinished(const std::string& address, const char* data, int32_t size) override;
    void OnDownloadProgress(const std::string& address, int32_t done, int32_t total) override;
    void OnDownloadError(const std::string& address) override;

private:
    void startPageFetch();
    // On the page-fetch thread: the page had no marker line, so yt-dlp fetches the address.
    void fetchWithYtDlp(const std::shared_ptr<WindowLink>& link, const std::string& program, const std::string& page);
    DownloadTask* findTask(const std::string& address);
    bool saveFile(const QString& path, const DownloadTask& task);
    // The page could not give a video: tells the user (unless the caller will) and closes.
    void failAndClose(const QString& why);

    std::deque<std::unique_ptr<DownloadTask>> m_tasks;
    bool m_created = false;
    std::shared_ptr<YtDlpJob> m_ytDlp; // the running yt-dlp, ended when the dialog closes
    QLabel* m_status = nullptr;          // says what went wrong while the dialog stays open
    QPushButton* m_cancel = nullptr;
    bool m_callerReports = false;
    QString m_failure;
};
