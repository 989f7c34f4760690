// One fetch as the user makes it: the video download dialog (CYTDLDlg) on the offscreen platform
// reads a watch page from the given host, downloads the video it names with every progress report
// delivered to the dialog, keeps the dialog's copy of the finished file and saves it in the download
// folder, then closes itself. Prints the size, the seconds from showing the dialog until it closed
// with the file saved, and the saved file's path; exit status 0 only when the file was saved.

#include "app/AppFolder.h"
#include "app/AppSettings.h"
#include "app/MessageBox.h"
#include "download/CYTDLDlg.h"
#include "download/CurlSession.h"
#include "download/DownloadThreads.h"

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: download_bench HOST:PORT WATCH_PAGE_ADDRESS DATA_FOLDER\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const std::string data = WithTrailingSlash(argv[3]);
    SetAppFolders(data, data);
    std::ofstream(data + "option.ini") << "[Online]\nVideoHost=" << argv[1] << "\n";
    LoadSettings();
    // A message box would wait for a user who is not there.
    MessageBox::setAutoAnswer(true);
    // libcurl's one-time set-up belongs to program start, which curl's own timing leaves out too.
    {
        CurlSession warmUp;
    }
    int status = 1;
    {
        CYTDLDlg dlg;
        dlg.m_strPageUrl = argv[2];
        dlg.m_nFileNumber = CYTDLDlg::TakeFetchNumber();
        // A download that fails leaves the dialog open, as it does for the user: end the run.
        QTimer::singleShot(300000, &dlg, [&dlg] { dlg.close(); });
        const auto start = std::chrono::steady_clock::now();
        dlg.exec();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (dlg.m_bFinished == 1) {
            std::ifstream saved(dlg.m_strFolder.toStdString(), std::ios::binary | std::ios::ate);
            std::printf("%lld %.6f %s\n", static_cast<long long>(saved.tellg()), took.count(),
                        dlg.m_strFolder.toStdString().c_str());
            status = 0;
        }
    }
    WaitForBackgroundThreads(5000);
    return status;
}
