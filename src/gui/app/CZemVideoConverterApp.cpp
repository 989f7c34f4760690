#include "app/CZemVideoConverterApp.h"

#include "app/AppFolder.h"
#include "app/AppSettings.h"
#include "app/Trace.h"

#include <QDialog>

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
    InitAppFolder(applicationFilePath().toStdString());
    LoadSettings();
    AppSettings settings;
    GetSettings(&settings);
    QDialog dlg;
    dlg.setWindowTitle(QString::fromStdString(settings.productName + " " + settings.productVersion));
    dlg.exec();
    return false;
}

int CZemVideoConverterApp::ExitInstance()
{
    TraceClose();
    return 0;
}
