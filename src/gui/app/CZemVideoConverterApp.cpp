#include "app/CZemVideoConverterApp.h"

#include "app/AppFolder.h"
#include "app/AppSettings.h"
#include "app/CZemVideoConverterDlg.h"
#include "app/DesktopActions.h"
#include "app/FileNames.h"
#include "app/MessageBox.h"
#include "app/SingleInstance.h"
#include "app/Skin.h"
#include "app/Trace.h"
#include "download/DownloadThreads.h"
#include "profiles/ProfileFile.h"

#include <QDir>
#include <QTimer>

#include <memory>

CZemVideoConverterApp::CZemVideoConverterApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName("Zem Video Converter");
    for (int i = 0; i < argc; ++i)
        m_argumentNames << FileNameFromBytes(QByteArray(argv[i]));
}

int CZemVideoConverterApp::run()
{
    InitInstance();
    return ExitInstance();
}

QStringList CZemVideoConverterApp::CommandLineFiles(const QStringList& arguments)
{
    QStringList files;
    bool options = true;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (options && arg == "--") {
            options = false;
            continue;
        }
        if (options && arg.startsWith('-'))
            continue;
        // The running window may have another working folder.
        files << QDir::current().absoluteFilePath(arg);
    }
    return files;
}

bool CZemVideoConverterApp::InitInstance()
{
    const QStringList files = CommandLineFiles(m_argumentNames);
    if (SingleInstance::HandOff(files))
        return false;
    InstallDesktopBackend();
    InitAppFolder(applicationFilePath().toStdString());
    // Without a safe folder of its own the program could keep nothing and would write its work files
    // where they do not belong.
    if (std::string problem = DataFolderProblem(); !problem.empty()) {
        MessageBox::critical(nullptr, "Error", QString::fromStdString(problem));
        return false;
    }
    // Before the settings: a stored choice of a quality-based format is checked against them.
    const std::vector<std::string> profileProblems = LoadProgramProfileFiles();
    LoadSettings();
    if (!profileProblems.empty())
        MessageBox::warning(nullptr, "Warning", QString::fromStdString(ReportProfileProblems(profileProblems)));

    SkinInit("Zem Video Converter");
    SkinLoadFile(QString::fromStdString(AppFolder()) + "corona.smf");
    SkinSelectDialog("Dialog");

    // The main window's destruction stops a running conversion and removes the download folder.
    auto dlg = std::make_unique<CZemVideoConverterDlg>();
    SingleInstance instance;
    instance.Listen();
    connect(&instance, &SingleInstance::filesArrived, dlg.get(), &CZemVideoConverterDlg::OpenFiles);
    // Once the window shows, so that a message about the kept list has it behind; then the files of the
    // command line join the rows it brought back.
    QTimer::singleShot(0, dlg.get(), [&dlg, files] {
        dlg->KeepMediaList();
        if (!files.isEmpty())
            dlg->OpenFiles(files);
    });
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
