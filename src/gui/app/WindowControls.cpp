// The main window's controls: built group by group in tab order, the menus of its buttons and of
// the list, and the wiring of both to the window's commands.

#include "app/CZemVideoConverterDlg.h"

#include "controls/AccessibleControls.h"
#include "controls/CCellListCtrl.h"
#include "controls/CIconButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QShortcut>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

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

CIconButton* CZemVideoConverterDlg::iconButton(const char* id, const char* iconFile, const char* tip, bool big)
{
    auto* button = new CIconButton(this);
    button->setObjectName(id);
    button->SetUp(iconFile, tip);
    button->setFixedSize(big ? QSize(44, 34) : QSize(28, 24));
    button->setIconSize(big ? QSize(26, 26) : QSize(18, 18));
    return button;
}

void CZemVideoConverterDlg::createControls()
{
    // The builders run in tab order: creation order is the tab order. Same arrangement as before:
    // the list with its button column, the destination row, the format and profile choices with
    // Help/About/Exit beside them, the two finishing check boxes.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(createListGroup(), 1);
    layout->addLayout(createDestinationGroup());
    layout->addLayout(createChoiceGroup());
    layout->addLayout(createFinishingGroup());
    // The usual size, unless the screen is smaller (a small screen at twice the scale): leave room for
    // the window manager's frame and title bar.
    const QRect room = screen()->availableGeometry();
    resize(std::min(660, room.width() - 8), std::min(400, room.height() - 32));
    connectCommands();
}

QLayout* CZemVideoConverterDlg::createListGroup()
{
    m_list = new CCellListCtrl(this);
    m_list->setObjectName("1020");
    // Tab moves between the window's controls, not between the list's cells.
    m_list->setTabKeyNavigation(false);
    m_list->setAccessibleName("Video files to convert");
    m_addButton = iconButton("1001", "add.svg", "Add video files", true);
    m_removeButton = iconButton("1002", "remove.svg", "Remove video file", true);
    m_removeAllButton = iconButton("1003", "remove_all.svg", "Remove All", true);
    m_startButton = iconButton("1004", "start.svg", "Start video conversion", true);
    m_stopButton = iconButton("1005", "stop.svg", "Stop video conversion", true);

    auto* buttonColumn = new QVBoxLayout;
    for (auto* b : {m_addButton, m_removeButton, m_removeAllButton, m_startButton, m_stopButton})
        buttonColumn->addWidget(b);
    buttonColumn->addStretch();
    m_sizeLabel = new QLabel(this);
    m_sizeLabel->setObjectName("SizeAhead");
    auto* listColumn = new QVBoxLayout;
    listColumn->addWidget(m_list, 1);
    listColumn->addWidget(m_sizeLabel);
    auto* top = new QHBoxLayout;
    top->addLayout(listColumn, 1);
    top->addLayout(buttonColumn);
    return top;
}

QLayout* CZemVideoConverterDlg::createDestinationGroup()
{
    auto* destLabel = new QLabel("&Destination:", this);
    m_destEdit = new QLineEdit(this);
    m_destEdit->setObjectName("1006");
    // Chosen with the folder button only, but readable: selectable, copyable and a Tab stop.
    m_destEdit->setReadOnly(true);
    destLabel->setBuddy(m_destEdit);
    m_selectFolderButton = iconButton("1008", "folder_select.svg", "Select output directory", false);
    m_openFolderButton = iconButton("1009", "folder_open.svg", "Open output directory", false);

    auto* destRow = new QHBoxLayout;
    destRow->addWidget(destLabel);
    destRow->addWidget(m_destEdit, 1);
    destRow->addWidget(m_selectFolderButton);
    destRow->addWidget(m_openFolderButton);
    return destRow;
}

QLayout* CZemVideoConverterDlg::createChoiceGroup()
{
    auto* formatLabel = new QLabel("Output &Format:", this);
    m_formatCombo = new QComboBox(this);
    m_formatCombo->setObjectName("1018");
    m_formatCombo->setMaxVisibleItems(15);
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
    formatLabel->setBuddy(m_formatCombo);
    profileLabel->setBuddy(m_profileCombo);
    m_editorButton = iconButton("1007", "profile_editor.svg", "Profile Editor", false);
    m_helpButton = iconButton("1015", "help.svg", "Help", true);
    m_aboutButton = iconButton("1016", "about.svg", "About", true);
    m_exitButton = iconButton("1017", "exit.svg", "Exit", true);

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
    return bottom;
}

QLayout* CZemVideoConverterDlg::createFinishingGroup()
{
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
    NameSpinBox(m_jobsSpin, "Files at once");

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
    return checks;
}

void CZemVideoConverterDlg::connectCommands()
{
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
    // Drops, the list's menu keys and its resizing come through the window's event filter.
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    connectSizeAhead();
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
