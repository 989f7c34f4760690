#include "app/CZemVideoConverterApp.h"

#include "app/AppFolder.h"
#include "app/AppSettings.h"
#include "app/CZemVideoConverterDlg.h"
#include "app/DesktopActions.h"
#include "app/Skin.h"
#include "app/Trace.h"
#include "download/DownloadThreads.h"

#include <memory>

CZemVideoConverterApp::CZemVideoConverterApp(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setApplicationName("Zem Video Converter");
}

int CZemVideoConverterApp::run()
{
    InitInstance();
    return ExitInstance();
}

bool CZemVideoConverterApp::InitInstance()
{
    InstallDesktopBackend();
    InitAppFolder(applicationFilePath().toStdString());
    LoadSettings();

    SkinInit("Zem Video Converter");
    SkinLoadFile(QString::fromStdString(AppFolder()) + "corona.smf");
    SkinSelectDialog("Dialog");

    // The main window's destruction stops a running conversion and removes the download folder.
    auto dlg = std::make_unique<CZemVideoConverterDlg>();
    dlg->exec();
    dlg.reset();
    // A download cancelled by a closing window ends within a moment; let it, before the libraries go.
    WaitForBackgroundThreads(3000);
    return false;
}

int CZemVideoConverterApp::ExitInstance()
{
    SkinRelease();
    TraceClose();
    return 0;
}
