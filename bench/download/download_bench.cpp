// Downloads one address through CDownloadWndBase on the offscreen platform, every progress report
// delivered to the window, and saves what arrived with the download dialog's save routine (without
// the copy the dialog's task keeps, which is not part of downloading). Prints the size, the seconds
// from the request to the finished notification, and the seconds until the file was saved; exit
// status 0 only when the download finished and was saved.

#include "download/CDownloadWndBase.h"
#include "download/CurlSession.h"
#include "download/DownloadThreads.h"
#include "download/WriteWholeFile.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

class BenchWnd final : public CDownloadWndBase
{
public:
    explicit BenchWnd(std::string savePath) : m_savePath(std::move(savePath)) {}

    long long size = -1;
    bool saved = false;
    Clock::time_point finishedAt;
    Clock::time_point savedAt;

protected:
    int OnCheckTime(const std::string&, const std::string&) override { return 1; }
    void OnDownloadFinished(const std::string&, const char* data, int32_t n) override
    {
        finishedAt = Clock::now();
        size = n;
        saved = WriteWholeFile(m_savePath, data, static_cast<size_t>(n)) == 0;
        savedAt = Clock::now();
        QApplication::quit();
    }
    void OnDownloadError(const std::string&) override { QApplication::quit(); }

private:
    std::string m_savePath;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: download_bench ADDRESS SAVE_PATH\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // libcurl's one-time set-up belongs to program start, which curl's own timing leaves out too.
    {
        CurlSession warmUp;
    }
    int status = 1;
    {
        BenchWnd wnd(argv[2]);
        const auto start = Clock::now();
        wnd.AddDownload(argv[1], 0);
        app.exec();
        if (wnd.saved) {
            const std::chrono::duration<double> inMemory = wnd.finishedAt - start;
            const std::chrono::duration<double> saved = wnd.savedAt - start;
            std::printf("%lld %.6f %.6f\n", wnd.size, inMemory.count(), saved.count());
            status = 0;
        }
    }
    WaitForBackgroundThreads(5000);
    return status;
}
