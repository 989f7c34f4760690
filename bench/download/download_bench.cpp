// Downloads one address through CDownloadWndBase on the offscreen platform and prints the size of
// what arrived and the seconds from the request to the finished notification; exit status 0 only
// when the download finished.

#include "download/CDownloadWndBase.h"
#include "download/DownloadThreads.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

class BenchWnd final : public CDownloadWndBase
{
public:
    long long size = -1;

protected:
    int OnCheckTime(const std::string&, const std::string&) override { return 1; }
    void OnDownloadFinished(const std::string&, const char*, int32_t n) override
    {
        size = n;
        QApplication::quit();
    }
    void OnDownloadError(const std::string&) override { QApplication::quit(); }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: download_bench ADDRESS\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    int status = 1;
    {
        BenchWnd wnd;
        const auto start = std::chrono::steady_clock::now();
        wnd.AddDownload(argv[1], 0);
        app.exec();
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        std::printf("%lld %.6f\n", wnd.size, seconds.count());
        status = wnd.size > 0 ? 0 : 1;
    }
    WaitForBackgroundThreads(5000);
    return status;
}
