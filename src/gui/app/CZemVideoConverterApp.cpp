#include "app/CZemVideoConverterApp.h"

#include "app/AppFolder.h"
#include "app/AppSettings.h"
#include "app/DesktopActions.h"
#include "app/Skin.h"
#include "app/Trace.h"

#include <QDialog>
#include <QShortcut>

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

    AppSettings settings;
    GetSettings(&settings);
    QDialog dlg;
    dlg.setWindowTitle(QString::fromStdString(settings.productName + " " + settings.productVersion));
    dlg.resize(740, 420);
    dlg.exec();
    return false;
}

int CZemVideoConverterApp::ExitInstance()
{
    SkinRelease();
    TraceClose();
    return 0;
}
