// The main window itself: initialisation, the enabling rules, and the commands that are not about
// rows (MediaList.cpp), the run (ConversionRun.cpp) or the settings (SettingsBinding.cpp). What the
// window does with keys and drops is in WindowInput.cpp.

#include "app/CZemVideoConverterDlg.h"

#include "app/AppFolder.h"
#include "app/CAboutDlg.h"
#include "app/MessageBox.h"
#include "app/SystemActions.h"
#include "controls/AccessibleControls.h"
#include "controls/CCellListCtrl.h"
#include "controls/CIconButton.h"
#include "engine/EncoderProcess.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>

#include <utility>

CZemVideoConverterDlg::CZemVideoConverterDlg(QWidget* parent) : QDialog(parent)
{
    // The window may grow; maximising is not offered, as before.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setObjectName("102");
    setWindowTitle("Zem Video Converter");
    setWindowIcon(CIconButton::ProgramIcon("app.svg"));
    InstallAccessibleControls();
    createControls();
    createMenus();
    OnInitDialog();
}

CZemVideoConverterDlg::~CZemVideoConverterDlg()
{
    stopAndJoinWorker();
    settleLeftClaims();
    saveMediaList(); // a change still waiting for its turn
    for (const QPointer<QThread>& thread : m_retiredWorkers) {
        // Past their run; at most the screen saver's release is left, which waits for nobody.
        if (thread && !thread->wait(5000))
            qWarning("a finished run's thread did not end");
        delete thread.data();
    }
    for (const auto& slot : m_slots)
        if (slot->own)
            slot->own->Destroy();
    encoder.Destroy();
    // Everything fetched from the video site while the program ran goes with it.
    DeleteFolderTree(DataFolder() + "YT");
}

bool CZemVideoConverterDlg::OnInitDialog()
{
    // The window manager owns the system menu on this desktop: About stays on its button (1016).
    GetSettings(&m_settings);
    GetSelection(&m_profiles.selection);

    EncoderInit init;
    init.useScript = m_settings.useScriptInput == 1 ? 1 : 0;
    init.progressCallback = &CZemVideoConverterDlg::OnEncoderProgress;
    auto first = std::make_unique<RunSlot>();
    first->dlg = this;
    first->cntl = &encoder;
    init.callbackContext = first.get();
    m_slots.push_back(std::move(first));
    GetAppFolder(&init.appFolder);
    encoder.Create(&init);

    setupListColumns();

    showSettings();
    EnableControls(true);
    return true;
}

void CZemVideoConverterDlg::EnableControls(bool idle)
{
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_addButton, m_removeButton, m_removeAllButton, m_startButton, m_formatCombo,
                                         m_profileCombo, m_editorButton, m_jobsSpin, m_exitButton})
        w->setEnabled(idle);
    m_stopButton->setEnabled(!idle);
    if (idle && m_titleTimer && m_titleTimer->isActive()) {
        m_titleTimer->stop();
        showRowsTimeLeft({});
        setWindowTitle(m_baseTitle);
        notifyRunEnd();
    }
    if (idle && !m_filesAfterRun.isEmpty()) {
        // Not from inside this call: the run's thread may be waiting for it to return.
        QMetaObject::invokeMethod(
            this,
            [this] {
                const QStringList files = std::exchange(m_filesAfterRun, {});
                OpenFiles(files);
            },
            Qt::QueuedConnection);
    }
}

void CZemVideoConverterDlg::OnSelectOutputFolder()
{
    const QString chosen = FileDialog::getExistingDirectory(this, "Select output folder", QString());
    if (!chosen.isEmpty())
        m_destPath = WithTrailingSlash(chosen.toStdString());
    m_destEdit->setText(QString::fromStdString(m_destPath));
}

void CZemVideoConverterDlg::OnOpenOutputFolder()
{
    OpenFolder(m_destPath);
}

void CZemVideoConverterDlg::OnHelp()
{
    const int result = ShowHelp();
    if (result <= 32)
        ReportHyperlinkError(this, result,
                             "The help is the page " + QString::fromStdString(HelpFilePath()) +
                                 "; open it in a web browser.");
}

void CZemVideoConverterDlg::OnFaq()
{
    OpenWebPage(FaqPageAddress());
}

void CZemVideoConverterDlg::OnCodecTools()
{
    OpenWebPage(ToolsPageAddress());
}

void CZemVideoConverterDlg::OnAbout()
{
    CAboutDlg about(m_settings, this);
    about.exec();
}

void CZemVideoConverterDlg::OnStart()
{
    bool anyChecked = false;
    for (int row = 0; row < rowCount() && !anyChecked; ++row)
        anyChecked = m_list->GetCheckState(row, ColCheck) == 1;
    if (!anyChecked) {
        MessageBox::warning(this, "Warning", "There is no selected file in list! ");
        return;
    }
    if (!confirmRoomForOutputs())
        return;
    retireWorker();
    makeRunSlots(EffectiveJobs(m_jobsSpin->value()));
    resetRunSlots();
    m_isRunning = 1;
    startTitleProgress();
    MakeFolderPath(m_destPath);
    EnableControls(false);
    // Encoders are spawned from a normal-priority thread, so only the worker runs at idle priority.
    EncoderProcess::StartLauncher();
    m_worker = QThread::create([this] { ConversionThreadProc(this, [this] { endRun(); }); });
    m_worker->start();
}

void CZemVideoConverterDlg::endRun()
{
    EnableControls(true);
    m_isRunning = 0;
    settleLeftClaims();
    // The rows that finished no longer count in the size ahead.
    if (m_sizeTimer)
        m_sizeTimer->start();
    // The user chose to quit during the run: now that its encoders have ended, the window goes.
    if (m_quitAfterRun)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void CZemVideoConverterDlg::OnStop()
{
    if (m_isRunning.load() != 1)
        return;
    m_userStopped = true;
    stopAllEncoders();
}

void CZemVideoConverterDlg::OnStopAll()
{
    if (m_isRunning.load() != 1)
        return;
    m_userStopped = true;
    m_stopAll = true; // before the encoders are asked: a row taken meanwhile sees it and does not start
    stopAllEncoders();
}

void CZemVideoConverterDlg::closeEvent(QCloseEvent* event)
{
    if (m_isRunning.load() != 1) {
        QDialog::closeEvent(event);
        return;
    }
    // Closing means quitting, but a run is the user's work: they say whether it ends. The window
    // stays until the encoders have stopped, so the program never goes on without one.
    event->ignore();
    if (m_quitAfterRun)
        return; // already stopping to quit
    const auto answer =
        MessageBox::show(this, "Warning",
                         "A conversion is running. Stop it and quit?\n\nFiles already converted are kept; the "
                         "files in progress are kept as partial files.",
                         QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                         QMessageBox::No); // a reflex Enter keeps the user's run
    if (answer != QMessageBox::Yes)
        return;
    m_quitAfterRun = true;
    m_closing = true; // no further row starts and nothing more is shown
    m_userStopped = true;
    stopAllEncoders();
    // The run may have ended while the question was open.
    if (m_isRunning.load() != 1)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}
