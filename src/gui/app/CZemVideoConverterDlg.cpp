// The main window itself: controls, menus, initialisation, the enabling rules and the commands that
// are not about rows (those are in MediaList.cpp) or about the run (ConversionRun.cpp).

#include "app/CZemVideoConverterDlg.h"

#include "app/AppFolder.h"
#include "app/CAboutDlg.h"
#include "app/DesktopNotifier.h"
#include "app/MediaFileTypes.h"
#include "app/MessageBox.h"
#include "app/SystemActions.h"
#include "controls/AccessibleControls.h"
#include "controls/CCellListCtrl.h"
#include "controls/CIconButton.h"
#include "engine/EncoderProcess.h"
#include "profiles/CEditorDlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QShortcut>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// Where a button's menu opens: at the mouse when the mouse pressed it, under the button when the
// keyboard did.
QPoint menuPoint(const QWidget* button)
{
    const QPoint cursor = QCursor::pos();
    const QRect area(button->mapToGlobal(QPoint(0, 0)), button->size());
    return area.contains(cursor) ? cursor : button->mapToGlobal(QPoint(0, button->height()));
}

} // namespace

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

void CZemVideoConverterDlg::createControls()
{
    auto iconButton = [this](const char* id, const char* iconFile, const char* tip) {
        auto* button = new CIconButton(this);
        button->setObjectName(id);
        button->SetUp(iconFile, tip);
        return button;
    };

    // Creation order is the tab order.
    m_list = new CCellListCtrl(this);
    m_list->setObjectName("1020");
    // Tab moves between the window's controls, not between the list's cells.
    m_list->setTabKeyNavigation(false);
    m_addButton = iconButton("1001", "add.svg", "Add video files");
    m_removeButton = iconButton("1002", "remove.svg", "Remove video file");
    m_removeAllButton = iconButton("1003", "remove_all.svg", "Remove All");
    m_startButton = iconButton("1004", "start.svg", "Start video conversion");
    m_stopButton = iconButton("1005", "stop.svg", "Stop video conversion");

    auto* destLabel = new QLabel("&Destination:", this);
    m_destEdit = new QLineEdit(this);
    m_destEdit->setObjectName("1006");
    // Chosen with the folder button only, but readable: selectable, copyable and a Tab stop.
    m_destEdit->setReadOnly(true);
    m_selectFolderButton = iconButton("1008", "folder_select.svg", "Select output directory");
    m_openFolderButton = iconButton("1009", "folder_open.svg", "Open output directory");

    auto* formatLabel = new QLabel("Output &Format:", this);
    m_formatCombo = new QComboBox(this);
    m_formatCombo->setObjectName("1018");
    m_formatCombo->setMaxVisibleItems(12);
    auto* profileLabel = new QLabel("&Profile:", this);
    m_profileCombo = new QComboBox(this);
    m_profileCombo->setObjectName("1019");
    m_profileCombo->setMaxVisibleItems(16);
    // Narrow enough for a small screen at twice the scale; they take whatever width the window has.
    for (QComboBox* combo : {m_formatCombo, m_profileCombo}) {
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(20);
        combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    destLabel->setBuddy(m_destEdit);
    formatLabel->setBuddy(m_formatCombo);
    profileLabel->setBuddy(m_profileCombo);
    m_editorButton = iconButton("1007", "profile_editor.svg", "Profile Editor");
    m_helpButton = iconButton("1015", "help.svg", "Help");
    m_aboutButton = iconButton("1016", "about.svg", "About");
    m_exitButton = iconButton("1017", "exit.svg", "Exit");

    m_openWhenDoneCheck = new QCheckBox("Open Output Directory after finished", this);
    m_openWhenDoneCheck->setObjectName("1011");
    m_shutdownCheck = new QCheckBox("Shutdown PC after finished", this);
    m_shutdownCheck->setObjectName("1012");
    auto* jobsLabel = new QLabel("Files at &once:", this);
    m_jobsSpin = new QSpinBox(this);
    m_jobsSpin->setObjectName("filesAtOnce");
    m_jobsSpin->setRange(0, 16);
    m_jobsSpin->setSpecialValueText("Auto");
    m_jobsSpin->setToolTip("How many files are converted at the same time (Auto: one per processor, at most 4)");
    jobsLabel->setBuddy(m_jobsSpin);
    // A screen reader reads the text field inside the spin box, which has no label of its own.
    m_jobsSpin->setAccessibleName("Files at once");
    if (auto* field = m_jobsSpin->findChild<QLineEdit*>())
        field->setAccessibleName("Files at once");

    const QSize bigButton(44, 34);
    const QSize smallButton(28, 24);
    for (auto* b : {m_addButton, m_removeButton, m_removeAllButton, m_startButton, m_stopButton, m_helpButton,
                    m_aboutButton, m_exitButton}) {
        b->setFixedSize(bigButton);
        b->setIconSize(QSize(26, 26));
    }
    for (auto* b : {m_selectFolderButton, m_openFolderButton, m_editorButton}) {
        b->setFixedSize(smallButton);
        b->setIconSize(QSize(18, 18));
    }

    // Same arrangement as before: the list with its button column, the destination row, the format
    // and profile choices with Help/About/Exit beside them, the two finishing check boxes.
    auto* buttonColumn = new QVBoxLayout;
    for (auto* b : {m_addButton, m_removeButton, m_removeAllButton, m_startButton, m_stopButton})
        buttonColumn->addWidget(b);
    buttonColumn->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(m_list, 1);
    top->addLayout(buttonColumn);

    auto* destRow = new QHBoxLayout;
    destRow->addWidget(destLabel);
    destRow->addWidget(m_destEdit, 1);
    destRow->addWidget(m_selectFolderButton);
    destRow->addWidget(m_openFolderButton);

    auto* choices = new QGridLayout;
    choices->addWidget(formatLabel, 0, 0);
    choices->addWidget(m_formatCombo, 0, 1);
    choices->addWidget(profileLabel, 1, 0);
    choices->addWidget(m_profileCombo, 1, 1);
    choices->addWidget(m_editorButton, 1, 2);
    choices->setColumnStretch(1, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addLayout(choices, 1);
    bottom->addSpacing(12);
    bottom->addWidget(m_helpButton);
    bottom->addWidget(m_aboutButton);
    bottom->addWidget(m_exitButton);

    auto* checks = new QHBoxLayout;
    // Gaps that give way first when the window is narrow.
    auto gap = [] { return new QSpacerItem(24, 0, QSizePolicy::Preferred, QSizePolicy::Minimum); };
    checks->addWidget(m_openWhenDoneCheck);
    checks->addSpacerItem(gap());
    checks->addWidget(m_shutdownCheck);
    checks->addSpacerItem(gap());
    checks->addWidget(jobsLabel);
    checks->addWidget(m_jobsSpin);
    checks->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(top, 1);
    layout->addLayout(destRow);
    layout->addLayout(bottom);
    layout->addLayout(checks);
    // The usual size, unless the screen is smaller (a small screen at twice the scale): leave room for
    // the window manager's frame and title bar.
    const QRect room = screen()->availableGeometry();
    resize(std::min(660, room.width() - 8), std::min(400, room.height() - 32));

    connect(m_addButton, &QAbstractButton::clicked, this, &CZemVideoConverterDlg::onAddButton);
    connect(m_removeButton, &QAbstractButton::clicked, this, &CZemVideoConverterDlg::OnRemove);
    connect(m_removeAllButton, &QAbstractButton::clicked, this, &CZemVideoConverterDlg::OnRemoveAll);
    connect(m_startButton, &QAbstractButton::clicked, this, &CZemVideoConverterDlg::OnStart);
    connect(m_stopButton, &QAbstractButton::clicked, this, &CZemVideoConverterDlg::OnStop);
    connect(m_editorButton, &QAbstractButton::clicked, this, &CZemVideoConverterDlg::OnProfileEditor);
    connect(m_selectFolderButton, &QAbstractButton::clicked, this, &CZemVideoConverterDlg::OnSelectOutputFolder);
    connect(m_openFolderButton, &QAbstractButton::clicked, this, &CZemVideoConverterDlg::OnOpenOutputFolder);
    connect(m_helpButton, &QAbstractButton::clicked, this, &CZemVideoConverterDlg::onHelpButton);
    connect(m_aboutButton, &QAbstractButton::clicked, this, &CZemVideoConverterDlg::OnAbout);
    connect(m_exitButton, &QAbstractButton::clicked, this, &CZemVideoConverterDlg::OnExit);
    connect(m_formatCombo, &QComboBox::activated, this, &CZemVideoConverterDlg::onFormatActivated);
    connect(m_profileCombo, &QComboBox::activated, this, &CZemVideoConverterDlg::onProfileActivated);
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, &CZemVideoConverterDlg::OnHelp);
    // The list's commands from the keyboard, under the same rules as their buttons (not during a run).
    auto* addKey = new QShortcut(QKeySequence::Open, this);
    connect(addKey, &QShortcut::activated, this, [this] {
        if (m_addButton->isEnabled())
            OnAddFile();
    });
    auto* removeKey = new QShortcut(QKeySequence::Delete, m_list, nullptr, nullptr, Qt::WidgetShortcut);
    connect(removeKey, &QShortcut::activated, this, [this] {
        if (m_removeButton->isEnabled())
            OnRemove();
    });
    m_list->setAccessibleName("Video files to convert");
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    m_list->viewport()->setAcceptDrops(true);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, &CZemVideoConverterDlg::onListContextMenu);
}

void CZemVideoConverterDlg::createMenus()
{
    auto addItem = [this](QMenu* menu, const char* text, const char* id, void (CZemVideoConverterDlg::*slot)()) {
        QAction* action = menu->addAction(text);
        action->setObjectName(id);
        connect(action, &QAction::triggered, this, slot);
    };
    m_listMenu = new QMenu(this);
    m_listMenu->setObjectName("145");
    addItem(m_listMenu, "&Add File", "32771", &CZemVideoConverterDlg::OnAddFile);
    addItem(m_listMenu, "&Grap Youtube Flash", "32782", &CZemVideoConverterDlg::OnGrabYoutube);
    addItem(m_listMenu, "&Batch adding files", "32788", &CZemVideoConverterDlg::OnBatchAdd);
    addItem(m_listMenu, "&Remove", "32772", &CZemVideoConverterDlg::OnRemove);
    addItem(m_listMenu, "&Remove All", "32773", &CZemVideoConverterDlg::OnRemoveAll);
    addItem(m_listMenu, "&Split", "32774", &CZemVideoConverterDlg::OnSplit);

    m_helpMenu = new QMenu(this);
    m_helpMenu->setObjectName("148");
    addItem(m_helpMenu, "&Help", "32778", &CZemVideoConverterDlg::OnHelp);
    addItem(m_helpMenu, "&FAQ", "32776", &CZemVideoConverterDlg::OnFaq);
    addItem(m_helpMenu, "&Codec Tools", "32789", &CZemVideoConverterDlg::OnCodecTools);

    m_addMenu = new QMenu(this);
    m_addMenu->setObjectName("153");
    addItem(m_addMenu, "&Add File", "32786", &CZemVideoConverterDlg::OnAddFile);
    addItem(m_addMenu, "&Grap Youtube Flash", "32785", &CZemVideoConverterDlg::OnGrabYoutube);
    // The add button is where people look for every way of adding, not only the list's own menu.
    addItem(m_addMenu, "&Batch adding files", "batchFromAddMenu", &CZemVideoConverterDlg::OnBatchAdd);

    // Stop keeps its meaning (the files in progress); ending the whole run is one step away, on
    // the Stop button's arrow and in the list's menu while a run goes on.
    m_stopMenu = new QMenu(this);
    m_stopMenu->setObjectName("stopMenu");
    addItem(m_stopMenu, "&Stop the files in progress", "stopFiles", &CZemVideoConverterDlg::OnStop);
    addItem(m_stopMenu, "Stop &all", "stopAll", &CZemVideoConverterDlg::OnStopAll);
    m_stopButton->setMenu(m_stopMenu);
    m_stopButton->setPopupMode(QToolButton::MenuButtonPopup);
    m_stopButton->installEventFilter(this);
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

    ApplyStartupSelection(m_profiles);
    const auto& formats = OutputFormats();
    for (const auto& format : formats)
        m_formatCombo->addItem(QString::fromStdString(format.title));
    m_formatCombo->setCurrentIndex(m_profiles.selection.OutFMT);
    fillProfileCombo(m_profiles.selection.OutFMT, m_profiles.selection.Profile);

    m_destEdit->setText(QString::fromStdString(WithTrailingSlash(m_settings.destFolder)));
    m_destPath = m_destEdit->text().toStdString();

    setWindowTitle(QString::fromStdString(m_settings.productName + " " + m_settings.productVersion));
    m_openWhenDoneCheck->setChecked(m_settings.openFolderWhenDone == 1);
    m_shutdownCheck->setChecked(m_settings.shutdownWhenDone == 1);
    m_jobsSpin->setValue(m_settings.jobs);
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

void CZemVideoConverterDlg::onAddButton()
{
    m_addMenu->popup(menuPoint(m_addButton));
}

void CZemVideoConverterDlg::onHelpButton()
{
    m_helpMenu->popup(menuPoint(m_helpButton));
}

void CZemVideoConverterDlg::onListContextMenu(const QPoint&)
{
    // During a run the list's rows cannot change; its menu offers the ways to stop instead.
    (m_isRunning.load() == 1 ? m_stopMenu : m_listMenu)->popup(QCursor::pos());
}

void CZemVideoConverterDlg::showListMenuAtSelection()
{
    QMenu* menu = m_isRunning.load() == 1 ? m_stopMenu : m_listMenu;
    // The keyboard has no pointer position: the menu opens under the row the keys work on.
    int row = m_list->GetFirstSelectedRow();
    if (row < 0)
        row = m_list->currentRow();
    QPoint at(0, 0);
    if (row >= 0) {
        const QRect cell = m_list->GetCellRect(row, ColFile);
        at = QPoint(cell.left(), cell.bottom() + 1);
    }
    menu->popup(m_list->viewport()->mapToGlobal(at));
}

void CZemVideoConverterDlg::onFormatActivated(int index)
{
    if (index < 0)
        return;
    ApplyFormatChanged(m_profiles, m_formatCombo->itemText(index).toStdString());
    fillProfileCombo(m_profiles.selection.OutFMT, 0);
}

void CZemVideoConverterDlg::fillProfileCombo(int formatIndex, int row)
{
    m_profileCombo->clear();
    for (const auto& profile : OutputFormats()[static_cast<std::size_t>(formatIndex)].rows)
        m_profileCombo->addItem(QString::fromStdString(profile.name));
    m_profileCombo->setCurrentIndex(row);
}

void CZemVideoConverterDlg::onProfileActivated(int index)
{
    if (index < 0)
        return;
    ApplyProfileChanged(m_profiles, m_formatCombo->currentText().toStdString(), index);
}

void CZemVideoConverterDlg::OnProfileEditor()
{
    int row = 0;
    if (!CEditorDlg::Edit(this, m_formatCombo->currentText().toStdString(), m_profiles, &row))
        return;
    QSignalBlocker block(m_profileCombo);
    m_profileCombo->setCurrentIndex(row);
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
    // The user chose to quit during the run: now that its encoders have ended, the window goes.
    if (m_quitAfterRun)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

bool CZemVideoConverterDlg::handleDrop(QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    auto* drop = static_cast<QDropEvent*>(event);
    // Files are taken when Add File could be used (not during a run); the cursor tells the user so.
    const QList<QUrl> urls = drop->mimeData()->urls();
    const bool wanted = m_addButton->isEnabled() &&
                        std::any_of(urls.cbegin(), urls.cend(), [](const QUrl& url) { return url.isLocalFile(); });
    if (!wanted) {
        drop->ignore();
        return true;
    }
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop) {
        const QStringList files = MediaFilesToAdd(urls);
        // After the drop has returned, so the file manager that sent it is not held up by the probes.
        if (!files.isEmpty())
            QMetaObject::invokeMethod(
                this,
                [this, files] {
                    if (m_addButton->isEnabled())
                        AddFiles(files);
                },
                Qt::QueuedConnection);
    }
    return true;
}

void CZemVideoConverterDlg::startTitleProgress()
{
    // The rows this run will convert, as they stand at Start.
    m_runRows.clear();
    for (int row = 0; row < rowCount() && row < kMaxItems; ++row)
        if (items[static_cast<std::size_t>(row)].done != 1 && m_list->GetCheckState(row, ColCheck) == 1)
            m_runRows.push_back(row);
    if (!m_runRows.empty())
        m_currentRow = m_runRows.front(); // the worker has not reached a row yet
    if (!m_titleTimer || !m_titleTimer->isActive())
        m_baseTitle = windowTitle();
    if (!m_titleTimer) {
        m_titleTimer = new QTimer(this);
        m_titleTimer->setInterval(250);
        connect(m_titleTimer, &QTimer::timeout, this, &CZemVideoConverterDlg::showTitleProgress);
    }
    showTitleProgress();
    m_titleTimer->start();
}

void CZemVideoConverterDlg::showTitleProgress()
{
    // Shown where a person looks, on the taskbar too: "37% — file 2 of 5 — Zem Video Converter 1.0.0",
    // or "files 2, 3 of 5" while files convert side by side. The whole counts converted work only: a
    // stopped file adds nothing, since it has still to be converted.
    const int total = static_cast<int>(m_runRows.size());
    if (total == 0)
        return;
    auto positionOf = [this](int row) {
        const auto at = std::find(m_runRows.cbegin(), m_runRows.cend(), row);
        return at == m_runRows.cend() ? -1 : static_cast<int>(at - m_runRows.cbegin());
    };
    auto stopped = [this](int row) {
        return std::find(m_stoppedRows.cbegin(), m_stoppedRows.cend(), row) != m_stoppedRows.cend();
    };
    std::vector<int> converting;
    for (int k = 0; k < m_runJobs && k < static_cast<int>(m_slots.size()); ++k)
        if (const int at = positionOf(m_slots[static_cast<std::size_t>(k)]->row.load()); at >= 0)
            converting.push_back(at);
    std::sort(converting.begin(), converting.end());

    int sum = 0;
    int firstWaiting = -1;
    for (int at = 0; at < total; ++at) {
        const int row = m_runRows[static_cast<std::size_t>(at)];
        if (stopped(row))
            continue;
        if (std::find(converting.cbegin(), converting.cend(), at) != converting.cend()) {
            const auto cell = m_list->GetCellData(row, ColStatus);
            if (cell && cell->showProgress)
                sum += std::clamp(cell->percent, 0, 100);
        } else if (items[static_cast<std::size_t>(row)].done == 1) {
            sum += 100;
        } else if (firstWaiting < 0) {
            firstWaiting = at;
        }
    }
    if (converting.empty() && m_stopAll.load()) {
        // No further file starts: naming the next one would promise what Stop all took back.
        setWindowTitle(QString::fromUtf8("%1% \u2014 stopping \u2014 %2").arg(sum / total).arg(m_baseTitle));
        return;
    }
    // Between files (and before the first has started) the title names the next one.
    if (converting.empty())
        converting.push_back(firstWaiting >= 0 ? firstWaiting : total - 1);
    QStringList numbers;
    for (int at : converting)
        numbers << QString::number(at + 1);
    setWindowTitle(QString::fromUtf8("%1% \u2014 %2 %3 of %4 \u2014 %5")
                       .arg(sum / total)
                       .arg(converting.size() == 1 ? "file" : "files")
                       .arg(numbers.join(", "))
                       .arg(total)
                       .arg(m_baseTitle));
}

void CZemVideoConverterDlg::retireWorker()
{
    if (!m_worker)
        return;
    // The previous run's thread has re-enabled the controls and cleared isRunning; it may still be
    // releasing the screen saver. It is not waited for: it deletes itself when it ends.
    if (m_worker->isFinished()) {
        delete m_worker;
    } else {
        connect(m_worker, &QThread::finished, m_worker, &QObject::deleteLater);
        std::erase_if(m_retiredWorkers, [](const QPointer<QThread>& t) { return t.isNull(); });
        m_retiredWorkers.emplace_back(m_worker);
    }
    m_worker = nullptr;
}

void CZemVideoConverterDlg::notifyRunEnd()
{
    // Only for a user who is looking elsewhere; the window itself shows the result.
    if (!isMinimized() && isActiveWindow())
        return;
    int converted = 0;
    int failed = 0;
    for (int row : m_runRows) {
        const MediaItem& item = items[static_cast<std::size_t>(row)];
        if (item.done == 1)
            ++(IsNonEmptyFile(item.outPath) ? converted : failed);
    }
    const int stopped = static_cast<int>(m_stoppedRows.size());
    if (!m_notifier) {
        m_notifier = new DesktopNotifier(this);
        connect(m_notifier, &DesktopNotifier::activated, this, [this] {
            if (isMinimized())
                showNormal();
            raise();
            activateWindow();
        });
    }
    const auto files = [](int n) { return n == 1 ? QString("1 file") : QString("%1 files").arg(n); };
    if (stopped > 0)
        m_notifier->Show("Conversion stopped",
                         QString("%1 converted, %2 failed, %3 stopped.").arg(files(converted)).arg(failed).arg(stopped));
    else
        m_notifier->Show("Conversion finished", QString("%1 converted, %2 failed.").arg(files(converted)).arg(failed));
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

void CZemVideoConverterDlg::OnExit()
{
    m_settings.openFolderWhenDone = m_openWhenDoneCheck->isChecked() ? 1 : 0;
    m_settings.shutdownWhenDone = m_shutdownCheck->isChecked() ? 1 : 0;
    m_settings.jobs = m_jobsSpin->value();
    // option.ini keeps at most 511 characters of the folder; a longer one would come back cut, so the
    // stored one stays, and the user, who chose to keep the settings, learns that this one is not kept.
    constexpr size_t kMaxStoredFolder = 511;
    const bool folderTooLong = m_destPath.size() > kMaxStoredFolder;
    if (!m_destPath.empty() && !folderTooLong)
        m_settings.destFolder = m_destPath;
    // The user chose to keep these settings: if they cannot be kept, say where and why before leaving.
    std::string error;
    const bool optionsSaved = SaveOptions(m_settings, &error);
    const bool selectionSaved = SaveSelection(m_profiles.selection, optionsSaved ? &error : nullptr);
    if (!optionsSaved || !selectionSaved)
        MessageBox::critical(this, "Error", QString::fromStdString("The settings could not be saved.\n" + error));
    if (folderTooLong)
        MessageBox::warning(this, "Warning",
                            QString("The destination folder is not kept for the next start: its path has %1 bytes, "
                                    "and the settings file keeps at most %2.\nThe next start uses %3")
                                .arg(m_destPath.size())
                                .arg(kMaxStoredFolder)
                                .arg(QString::fromStdString(m_settings.destFolder)));
    accept();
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

void CZemVideoConverterDlg::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool escape = event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier;
    if (enter) {
        // A focused button takes Enter as a click. Anywhere else Enter does nothing: a dialog's
        // default action here would end the program and drop the list the user built.
        auto* button = qobject_cast<QAbstractButton*>(focusWidget());
        if (button && !qobject_cast<QCheckBox*>(button) && button->isEnabled())
            button->click();
        return;
    }
    if (escape) {
        // Escape leaves like the title-bar close (asking first during a run), and like it saves
        // nothing.
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool CZemVideoConverterDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list->viewport() && handleDrop(event))
        return true;
    if (watched == m_stopButton && event->type() == QEvent::KeyPress) {
        // The keyboard's way to the Stop button's menu, as for any button with an arrow.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Menu ||
            (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier)) {
            m_stopButton->showMenu();
            return true;
        }
    }
    if (watched == m_list || watched == m_list->viewport()) {
        const auto* key = event->type() == QEvent::KeyPress ? static_cast<QKeyEvent*>(event) : nullptr;
        const bool menuKey =
            key && (key->key() == Qt::Key_Menu || (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier));
        const bool keyboardMenu = event->type() == QEvent::ContextMenu &&
                                  static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard;
        if (menuKey || keyboardMenu) {
            showListMenuAtSelection();
            return true;
        }
    }
    // The list takes the window's extra space; its columns keep their shares of it.
    if (watched == m_list->viewport() && event->type() == QEvent::Resize)
        applyColumnWidths();
    return QDialog::eventFilter(watched, event);
}
