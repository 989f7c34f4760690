#pragma once
// The main window: the media list and its item records, the output format and profile, the
// destination folder, Start/Stop of the conversion run on a worker thread, and Exit, which saves the
// settings. Built and driven on the GUI thread; the conversion worker reaches the window only through
// runOnGui() (blocking queued) and the list control's thread-safe operations.
//
// The implementation is split by responsibility: CZemVideoConverterDlg.cpp (window and commands),
// WindowControls.cpp (controls and menus), WindowInput.cpp (keys and drops), SettingsBinding.cpp
// (settings shown and kept), MediaList.cpp (rows and item records), KeptList.cpp (the list kept
// between sessions), SizeAhead.cpp (output sizes before Start), ConversionRun.cpp (the worker thread
// and its loop), RunStatus.cpp (the run's title, end message and notification).

#include "app/AppSettings.h"
#include "controls/BlockingCall.h"
#include "engine/CEncoderCntl.h"
#include "engine/MediaItem.h"
#include "engine/MediaListFile.h"
#include "engine/SizeEstimate.h"
#include "engine/TimeLeft.h"
#include "profiles/ProfileTable.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

class CCellListCtrl;
class CIconButton;
class DesktopNotifier;
class SizeSampler;
class QCheckBox;
class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QMenu;
class QSpinBox;
class QTimer;
struct OutputClaim;

class CZemVideoConverterDlg final : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kMaxItems = 80;

    // List columns (the Status column carries the run's progress bar).
    enum Column {
        ColCheck = 0,
        ColFile = 1,
        ColDuration = 2,
        ColStart = 3,
        ColEnd = 4,
        ColStatus = 5,
    };

    enum class AppendResult {
        Added,
        // The probe found audio or video it cannot read.
        NotSupported,
        // The probe found no audio or video at all (a text file, say): no codec would help.
        NotMedia,
        Missing,
        // The path is longer than a row's record keeps; nothing was probed.
        PathTooLong,
        Failed,
    };

    explicit CZemVideoConverterDlg(QWidget* parent = nullptr);
    // Stops a running conversion and waits for its worker, then releases the encoder and deletes the
    // download folder.
    ~CZemVideoConverterDlg() override;

    // idle = true: Add, Remove, Remove All, Start, both combos, Profile Editor, Files at once and Exit
    // enabled, Stop disabled; idle = false the opposite. Nothing else changes.
    void EnableControls(bool idle);

    // Probes `path` and appends it as a checked row at the end of the list.
    AppendResult AppendMediaFile(const QString& path);
    // Probes a file (its name in the file system's encoding) for `item`, the way adding a row does;
    // the window keeps painting meanwhile but takes no input. 1 when it is media we can convert.
    int ProbeFile(const std::string& file, MediaItem* item);
    // The warning for a path AppendMediaFile refused as too long.
    static QString PathTooLongText(const QString& path);
    // Adds files in order the way Add File does (probe, messages, the 80-row limit): the files
    // chosen in its dialog, dropped on the list or given on the command line, or a batch series.
    // Stops at the first file that cannot be added; the codec tools page opens first for an
    // unsupported file when `openCodecPage`.
    void AddFiles(const QStringList& paths, bool openCodecPage = true);
    // Files handed to the program from outside (its command line, a later start): brings the window
    // to the front and adds them as AddFiles does; a folder gives its media files, a missing file
    // is reported and skipped. During a run they wait and are added when it ends.
    void OpenFiles(const QStringList& paths);
    // Keeps the list in the data folder from now on: brings back the rows the last session left (a
    // list file that cannot be read is set aside, with a message), then saves every change of a row.
    // Called once, at start-up, before any row is added.
    void KeepMediaList();
    // Check box, the five texts ("Ready" in Status), then makes it the one selected row.
    void FillRow(int row, const QString& fileText, const QString& lengthText);

    // State that tests and the conversion run read (GUI thread).
    bool isRunning() const { return m_isRunning.load() != 0; }
    int rowCount() const;
    const MediaItem& item(int row) const { return items[static_cast<std::size_t>(row)]; }
    const OutputProfile& currentProfile() const { return m_profiles.currentProfile; }
    const OutputProfile& runProfile() const { return m_profiles.runProfile; }
    const ProfileSelection& selection() const { return m_profiles.selection; }
    const AppSettings& settings() const { return m_settings; }
    const std::string& destPath() const { return m_destPath; }
    CCellListCtrl* list() const { return m_list; }

    // One encoder of the run and the row it converts. The run converts up to "Files at once" rows at
    // once, one per slot; slot 0's encoder is the window's own, which also probes added files.
    struct RunSlot
    {
        CZemVideoConverterDlg* dlg = nullptr;
        CEncoderCntl* cntl = nullptr;
        std::unique_ptr<CEncoderCntl> own; // the extra slots' encoders
        std::atomic<int> row{-1};          // the row converting, -1 between rows
        std::atomic<int> percent{0};       // the last percentage shown for that row
        std::atomic<bool> begun{false};    // the slot has started a row in this run
    };
    RunSlot* runSlot(int k) const { return m_slots[static_cast<std::size_t>(k)].get(); }

    // The encoder's progress callback (context: a RunSlot): sets the bar of the slot's row. Any thread.
    static void OnEncoderProgress(int percent, void* context);

    // Runs `fn` on the GUI thread and waits for it; runs it at once when called there.
    template <typename Fn> auto runOnGui(Fn&& fn) -> std::invoke_result_t<Fn>;

public slots:
    void OnAddFile();
    void OnGrabYoutube();
    void OnBatchAdd();
    void OnRemove();
    void OnRemoveAll();
    void OnSplit();
    void OnStart();
    // Ends the files in progress; the run goes on with the next checked file.
    void OnStop();
    // Ends the whole run: the files in progress stop and no further file starts.
    void OnStopAll();
    void OnProfileEditor();
    void OnSelectOutputFolder();
    void OnOpenOutputFolder();
    void OnHelp();
    void OnFaq();
    void OnCodecTools();
    void OnAbout();
    void OnExit();

protected:
    bool OnInitDialog();
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void onFormatActivated(int index);
    void onProfileActivated(int index);
    void onListContextMenu(const QPoint& pos);
    void onAddButton();
    void onHelpButton();
    // The countdown after a run with "Shutdown PC after finished"; powers off unless cancelled.
    void offerPowerOff();

private:
    // The controls in tab order, one builder per group, each returning the group's layout.
    void createControls();
    QLayout* createListGroup();
    QLayout* createDestinationGroup();
    QLayout* createChoiceGroup();
    QLayout* createFinishingGroup();
    // A button of the right-hand column and the bottom row (`big`), or of a row of fields.
    CIconButton* iconButton(const char* id, const char* iconFile, const char* tip, bool big);
    void connectCommands();
    void createMenus();
    // The stored settings and selection shown in the controls (at start).
    void showSettings();
    // The Profile combo lists the rows of output format `formatIndex`, with `row` selected.
    void fillProfileCombo(int formatIndex, int row);
    // The chosen profile's one-line description as the closed combo's tooltip.
    void showProfileDescription();
    // The list's pop-up menu from the keyboard (Menu key, Shift+F10): under the selected row.
    void showListMenuAtSelection();
    // Drag-and-drop of files onto the list; true when `event` was one of its events.
    bool handleDrop(QEvent* event);
    void setupListColumns();
    void applyColumnWidths();
    void showSplitFor(int row);
    // The first selected row when it names an item; else tells the user and returns -1.
    int selectedItemRowOrTell();
    void zeroAllItems();

    // The kept list (KeptList.cpp).
    void restoreMediaList();
    void restoreRow(const MediaListRow& kept);
    enum class SourceCheck { Same, Missing, ReadAgain, Unreadable };
    // Whether the row's file is still the one it describes; a changed file is probed again into `item`
    // and marks that no longer fit are reset to the whole file.
    SourceCheck checkKeptSource(const MediaListRow& kept, MediaItem* item, QString* start, QString* end);
    void scheduleListSave();
    void saveMediaList();
    // A row's output claimed, written to the list file before its encoder starts / the row judged.
    void noteRowConverting(int row, const OutputClaim& claim, const std::string& stem);
    void noteRowEnded(int row);
    // Claims of rows a run left without judging them (it ended by an exception): settled as at the
    // next start would.
    void settleLeftClaims();

    // Conversion run (ConversionRun.cpp).
    struct RunQueue;
    // The worker thread's whole life; `ended` is the window's side of the run's end, run on the GUI
    // thread once the encoders have stopped.
    static int ConversionThreadProc(CZemVideoConverterDlg* dlg, const std::function<void()>& ended);
    int ConversionRun();
    struct RunRow;
    struct RowInputs;
    enum class RowStart { Started, None, Failed };
    // One slot's share of the run: takes the next checked rows in list order until none is left or
    // the run has to end.
    void convertRows(RunSlot& slot, RunQueue& queue);
    // The next checked row, shown converting and with its output claimed (under the queue's lock);
    // None when the run has no further row for this slot, Failed when no output could be claimed.
    RowStart startNextRow(RunSlot& slot, RunQueue& queue, RunRow& row);
    // A row's record, check box, times and the run's settings (worker; waits for the GUI thread).
    RowInputs readRow(int i);
    // Moves the queue past rows that are unchecked or done; false when none is left or the run ends.
    bool takeNextWantedRow(RunQueue& queue, RunRow& row, RowInputs& in);
    // The row's bar at 0 and the row in view; false when the run is ending instead.
    bool showRowConverting(RunSlot& slot, const RunRow& row);
    // Converts a started row and records what came of it; false when the slot has to stop.
    bool convertRow(RunSlot& slot, RunQueue& queue, RunRow& row);
    // The row counts as processed and the run ends with the conversion failure message.
    void failRow(RunSlot& slot, RunQueue& queue, RunRow& row);
    // Slots for `count` rows at once (GUI thread, between runs).
    void makeRunSlots(int count);
    void stopAllEncoders();
    // Clears what the previous run left in the slots and the stop flags (GUI thread, at Start).
    void resetRunSlots();
    // A stopped row: its bar stays where it got to, the output it has is kept as partial, and it
    // stays waiting for the next Start.
    void keepStoppedRow(RunSlot& slot, int row, MediaItem& job, const OutputClaim& claim, const std::string& stem);
    // The end message of a run that stopped files or was ended by Stop all; empty for a run that
    // finished its work (GUI thread).
    QString StoppedRunText() const;
    // Keeps the first row in progress in view and in the title (GUI thread).
    void followFirstRunningRow();
    void stopAndJoinWorker();
    // Controls back, isRunning cleared, and the window closed when the user quit during the run.
    void endRun();
    // Lets the previous run's thread end on its own instead of joining it on the GUI thread.
    void retireWorker();
    // The run's progress in the window title while it runs; the title comes back at its end.
    void startTitleProgress();
    void showTitleProgress();
    // The time left of each converting row, shown in its bar; the rows no longer converting lose it.
    void showRowsTimeLeft(const std::vector<int>& convertingRows);
    // A desktop notification of the run's result when the window is minimised or not active.
    void notifyRunEnd();
    void showFromWorker(const QString& caption, const QString& text, int icon);

    // Output sizes ahead of a run (SizeAhead.cpp): the rows' tooltips and the total under the list,
    // kept up to date as rows, marks, the profile and the destination change.
    void connectSizeAhead();
    void updateSizeAhead();
    // A row's estimate, and its prepared job and sample key for a profile that needs a sample; with
    // "Fit to size", why no bit rate fits the row (else it is left empty).
    SizeEstimate rowSizeEstimate(int row, MediaItem* prepared, QString* sampleKey, QString* fitProblem = nullptr);
    // At Start: true when the outputs fit at the destination or the user chose to go on anyway.
    bool confirmRoomForOutputs();

    std::atomic<int> m_isRunning{0};
    std::atomic<int> m_currentRow{0}; // the first row in progress
    std::vector<std::unique_ptr<RunSlot>> m_slots;
    int m_runJobs = 1; // rows the current run converts at once
    // A Stop came while the run's first rows (as many as convert at once) were still starting: each
    // of them stops as it starts, whichever slot takes it.
    std::atomic<bool> m_stopFirstRows{false};
    // Set by the destructor, or by a close the user confirmed: the run ends after the current row
    // and shows nothing more.
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_stopAll{false};     // Stop all: no further row of this run starts
    std::atomic<bool> m_userStopped{false}; // Stop or Stop all was pressed during this run
    bool m_quitAfterRun = false;            // the window closes once the stopped run has ended
    std::vector<int> m_stoppedRows;         // rows this run stopped (GUI thread)
    ProfileState m_profiles;
    AppSettings m_settings;
    std::array<MediaItem, kMaxItems> items;
    CEncoderCntl encoder;
    std::string m_destPath;
    QThread* m_worker = nullptr;
    QStringList m_filesAfterRun; // handed over during a run
    bool m_adding = false;       // AddFiles is probing its files
    QStringList m_filesAfterAdd; // handed over while files were being added
    std::vector<int> m_runRows;  // the rows the run converts, for the title's "file 2 of 5"
    QString m_baseTitle;
    QTimer* m_titleTimer = nullptr;
    QElapsedTimer m_runClock;                      // since Start, for the times left
    TimeLeftEstimator m_runTimeLeft;               // the whole run's, in the title
    std::map<int, TimeLeftEstimator> m_rowTimeLeft; // each converting row's, in its bar
    DesktopNotifier* m_notifier = nullptr;
    std::vector<QPointer<QThread>> m_retiredWorkers;
    std::string m_listFile;  // where the list is kept; empty: it is not kept
    std::string m_listSaved; // the text last written there
    bool m_listSavePending = false;
    std::map<int, MediaListRow> m_convertingRows; // rows whose encoder runs, with their claimed output
    std::map<std::string, FileStamp> m_sourceStamps; // each source as its row's description was read
    QLabel* m_sizeLabel = nullptr; // "Estimated output: … — free at destination: …"
    QTimer* m_sizeTimer = nullptr;
    SizeSampler* m_sampler = nullptr;
    std::map<QString, std::pair<double, double>> m_sampleSizes; // sample key -> bytes, seconds
    QString m_sampling;                                         // the sample being measured
    double m_sizeAheadBytes = 0;                                // the checked rows' total
    int m_sizeAheadFiles = 0;                                   // the rows in that total

    CCellListCtrl* m_list = nullptr;
    CIconButton* m_addButton = nullptr;
    CIconButton* m_removeButton = nullptr;
    CIconButton* m_removeAllButton = nullptr;
    CIconButton* m_startButton = nullptr;
    CIconButton* m_stopButton = nullptr;
    QLineEdit* m_destEdit = nullptr;
    CIconButton* m_selectFolderButton = nullptr;
    CIconButton* m_openFolderButton = nullptr;
    QComboBox* m_formatCombo = nullptr;
    QComboBox* m_profileCombo = nullptr;
    CIconButton* m_editorButton = nullptr;
    CIconButton* m_helpButton = nullptr;
    CIconButton* m_aboutButton = nullptr;
    CIconButton* m_exitButton = nullptr;
    QCheckBox* m_openWhenDoneCheck = nullptr;
    QCheckBox* m_shutdownCheck = nullptr;
    QSpinBox* m_jobsSpin = nullptr; // "Files at once"; 0 shows "Auto"
    QMenu* m_listMenu = nullptr;    // 145
    QMenu* m_helpMenu = nullptr;    // 148
    QMenu* m_addMenu = nullptr;     // 153
    QMenu* m_stopMenu = nullptr;    // Stop and Stop all: the Stop button's menu, the list's during a run
};

template <typename Fn> auto CZemVideoConverterDlg::runOnGui(Fn&& fn) -> std::invoke_result_t<Fn>
{
    return CallBlockingOn(this, std::forward<Fn>(fn));
}
