// The conversion run: a worker thread at the lowest priority converts the checked rows in list order,
// up to "Files at once" of them side by side, each slot with its own encoder controller. The worker never touches a
// widget or an item record itself: it reads and writes them through runOnGui() (the GUI thread does the work while the
// worker waits) and through the list control's thread-safe operations.

#include "app/CZemVideoConverterDlg.h"

#include "app/AppFolder.h"
#include "app/CPowerOffDlg.h"
#include "app/FileNames.h"
#include "app/MessageBox.h"
#include "app/Skin.h"
#include "app/SystemActions.h"
#include "app/Trace.h"
#include "controls/CCellListCtrl.h"
#include "engine/JobPreparation.h"
#include "engine/SizeEstimate.h"

#include <QCheckBox>
#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

bool fileExists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

} // namespace

int CZemVideoConverterDlg::ConversionThreadProc(CZemVideoConverterDlg* dlg, const std::function<void()>& ended)
{
    // The lowest priority for this thread only; the encoder is spawned by the launcher thread that
    // OnStart set going, at normal priority.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
    SkinInit("Zem Video Converter");
    {
        CDisableScreenSave guard;
        dlg->ConversionRun();
        // The window's side of the end, given by whoever started the run, in one step on the GUI
        // thread: a Start pressed right after sees the run ended, and this thread's later tail
        // (releasing the screen saver) touches nothing Start sets.
        dlg->runOnGui(ended);
    }
    return 1;
}

void CZemVideoConverterDlg::showFromWorker(const QString& caption, const QString& text, int icon)
{
    runOnGui([&] {
        if (!m_closing.load())
            MessageBox::show(this, caption, text, static_cast<QMessageBox::Icon>(icon));
    });
}

// What the run's slots share: the next row to look at, and the end of the run once a row failed.
struct CZemVideoConverterDlg::RunQueue
{
    std::mutex mutex;
    int next = 0;
    int taken = 0;      // checked rows taken so far, in list order
    bool ended = false; // no further row starts; the rows in progress finish
    // The first failure's message, shown once when every slot has finished.
    bool hasMessage = false;
    QString caption;
    QString text;
    int icon = QMessageBox::NoIcon;

    void end(const QString& c, const QString& t, int i)
    {
        std::lock_guard lock(mutex);
        endHeld(c, t, i);
    }
    // The same with `mutex` held by the caller.
    void endHeld(const QString& c, const QString& t, int i)
    {
        ended = true;
        if (hasMessage)
            return;
        hasMessage = true;
        caption = c;
        text = t;
        icon = i;
    }
};

void CZemVideoConverterDlg::makeRunSlots(int count)
{
    while (static_cast<int>(m_slots.size()) < count) {
        auto slot = std::make_unique<RunSlot>();
        slot->dlg = this;
        slot->own = std::make_unique<CEncoderCntl>();
        slot->cntl = slot->own.get();
        EncoderInit init;
        init.useScript = m_settings.useScriptInput == 1 ? 1 : 0;
        init.progressCallback = &CZemVideoConverterDlg::OnEncoderProgress;
        init.callbackContext = slot.get();
        GetAppFolder(&init.appFolder);
        slot->cntl->Create(&init);
        m_slots.push_back(std::move(slot));
    }
    m_runJobs = count;
}

void CZemVideoConverterDlg::stopAllEncoders()
{
    // Right after Start some slots may not have started their first row yet; another slot that has
    // stopped its own may even take that row first. The rows the user saw start together all stop.
    for (int k = 0; k < static_cast<int>(m_slots.size()) && k < m_runJobs; ++k)
        if (!m_slots[static_cast<std::size_t>(k)]->begun.load())
            m_stopFirstRows = true;
    for (const auto& slot : m_slots)
        slot->cntl->Stop();
}

void CZemVideoConverterDlg::resetRunSlots()
{
    for (const auto& slot : m_slots) {
        slot->begun = false;
        slot->percent = 0;
    }
    m_stopFirstRows = false;
    m_stopAll = false;
    m_userStopped = false;
    m_stoppedRows.clear();
}

int CZemVideoConverterDlg::ConversionRun()
{
    RunQueue queue;
    const int jobs = std::max(1, std::min(m_runJobs, static_cast<int>(m_slots.size())));
    // The slots are threads of this run at the same low priority; each waits for its own encoder.
    std::vector<std::thread> others;
    for (int k = 1; k < jobs; ++k)
        others.emplace_back([this, &queue, k] {
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
            convertRows(*m_slots[static_cast<std::size_t>(k)], queue);
        });
    convertRows(*m_slots.front(), queue);
    for (std::thread& t : others)
        t.join();

    if (m_closing.load())
        return 0;
    if (queue.ended) {
        if (queue.hasMessage)
            showFromWorker(queue.caption, queue.text, queue.icon);
        return 0;
    }
    try {
        // A file stopped, or left waiting by Stop all: the run did not finish its work.
        const QString stoppedText = runOnGui([&] { return StoppedRunText(); });
        if (!stoppedText.isEmpty()) {
            showFromWorker("Info", stoppedText, QMessageBox::Information);
            return 0;
        }
        // The user who pressed Stop is at the computer: no folder opens and nothing powers off.
        if (m_userStopped.load()) {
            showFromWorker("Info", "Encoding Finish!", QMessageBox::Information);
            return 1;
        }
        if (runOnGui([&] { return m_shutdownCheck->isChecked(); })) {
            // Asked once the run has ended, so the window is usable while the countdown runs.
            QMetaObject::invokeMethod(this, &CZemVideoConverterDlg::offerPowerOff, Qt::QueuedConnection);
            return 1;
        }
        showFromWorker("Info", "Encoding Finish!", QMessageBox::Information);
        runOnGui([&] {
            if (!m_closing.load() && m_openWhenDoneCheck->isChecked())
                OpenFolder(m_destPath);
        });
        return 1;
    } catch (...) {
        return 0;
    }
}

// One row of the run: its index, its job as it converts, and the output name claimed for it.
struct CZemVideoConverterDlg::RunRow
{
    int index = 0;
    int ordinal = 0; // its place among the run's checked rows
    MediaItem job;
    OutputClaim claim;
};

// Everything a row needs from the window, taken on the GUI thread in one step.
struct CZemVideoConverterDlg::RowInputs
{
    bool exists = false;
    bool wanted = false;
    MediaItem item;
    JobInputs job;
};

CZemVideoConverterDlg::RowInputs CZemVideoConverterDlg::readRow(int i)
{
    return runOnGui([&] {
        RowInputs r;
        r.exists = i < rowCount() && i < kMaxItems;
        if (!r.exists)
            return r;
        r.item = items[static_cast<std::size_t>(i)];
        r.wanted = r.item.done != 1 && m_list->GetCheckState(i, ColCheck) == 1;
        r.job.destPath = m_destPath;
        r.job.startTime = m_list->GetCellText(i, ColStart).toStdString();
        r.job.endTime = m_list->GetCellText(i, ColEnd).toStdString();
        r.job.profile = m_profiles.runProfile;
        r.job.formatId = FormatIdOf(m_profiles.selection.OutFMT);
        r.job.scriptFolder = DataFolder();
        return r;
    });
}

bool CZemVideoConverterDlg::takeNextWantedRow(RunQueue& queue, RunRow& row, RowInputs& in)
{
    for (;;) {
        if (m_closing.load() || m_stopAll.load() || queue.ended)
            return false;
        row.index = queue.next;
        in = readRow(row.index);
        if (!in.exists)
            return false;
        ++queue.next;
        if (in.wanted) {
            row.ordinal = queue.taken++;
            return true;
        }
    }
}

bool CZemVideoConverterDlg::showRowConverting(RunSlot& slot, const RunRow& row)
{
    const int i = row.index;
    // The row's job is open before the row shows as converting, so a Stop given once the user sees
    // it converting always reaches it, even before its encoder has started.
    slot.cntl->BeginJob();
    if (m_closing.load() || m_stopAll.load())
        return false; // asked to end the run while this row was being taken: it stays as it is
    slot.begun = true;
    // A Stop given before this row, one of the first to start, had started (right after Start) is for it.
    if (row.ordinal < m_runJobs && m_stopFirstRows.load())
        slot.cntl->Stop();
    slot.percent = 0;
    slot.row = i;
    m_list->ShowProgress(i, ColStatus, 1, QString());
    m_list->SetProgressPercent(i, ColStatus, 0);
    m_list->SelectRow(i);
    runOnGui([&] { followFirstRunningRow(); });
    return true;
}

CZemVideoConverterDlg::RowStart CZemVideoConverterDlg::startNextRow(RunSlot& slot, RunQueue& queue, RunRow& row)
{
    // Rows start in list order, and their output names are claimed in that order, so numbered names
    // ("clip (2).mpg") follow the list whatever the slots' timing.
    std::lock_guard lock(queue.mutex);
    RowInputs in;
    if (!takeNextWantedRow(queue, row, in) || !showRowConverting(slot, row))
        return RowStart::None;
    row.job = in.item;
    if (!fileExists(row.job.srcPath)) {
        slot.row = -1;
        queue.endHeld("Error", FileNameFromBytes(QByteArray::fromStdString(row.job.srcPath)) + " not exist!",
                      QMessageBox::NoIcon);
        return RowStart::None;
    }
    PrepareJob(row.job, in.job);
    if (const std::string refusal = JobRefusal(row.job); !refusal.empty()) {
        slot.row = -1;
        TraceWrite(("Module:ConversionRun," + refusal + "\r\n").c_str());
        queue.endHeld("Error", QString::fromStdString(refusal), QMessageBox::NoIcon);
        return RowStart::None;
    }
    // "Fit to size": this file's own bit rate. Start has checked that one fits; a file changed since
    // ends the run as a refusal would.
    if (std::string why; in.job.profile.fitMegabytes > 0 &&
                         !FitJobToSize(row.job, in.job.profile.fitMegabytes, AppFolder(), &why)) {
        slot.row = -1;
        queue.endHeld("Error", FileNameFromBytes(QByteArray::fromStdString(row.job.srcPath)) + ": " +
                                   QString::fromStdString(why), QMessageBox::NoIcon);
        return RowStart::None;
    }

    // The output never replaces a file: its name is claimed on disk first ("clip (2).mpg" when
    // "clip.mpg" is taken, by the user, an earlier row or a row converting beside it).
    if (!ClaimJobOutput(row.job, AppFolder(), false, &row.claim)) {
        TraceWrite(("Module:ConversionRun,no output file could be created at " + row.claim.path + ": " +
                    std::strerror(row.claim.error) + "\r\n")
                       .c_str());
        return RowStart::Failed;
    }
    TraceWrite(("Module:ConversionRun,Output file: " + row.claim.path + "\r\n").c_str());
    runOnGui([&] { noteRowConverting(row.index, row.claim, row.job.outPath); });
    m_list->SetCellToolTip(row.index, ColStatus, QString::fromStdString(row.claim.path));
    return RowStart::Started;
}

void CZemVideoConverterDlg::failRow(RunSlot& slot, RunQueue& queue, RunRow& row)
{
    row.job.done = 1;
    runOnGui([&] {
        items[static_cast<std::size_t>(row.index)] = row.job;
        noteRowEnded(row.index);
    });
    slot.row = -1;
    queue.end("Error", QString::fromStdString(ConvertFailureMessage(DataFolder(), SupportEmail())),
              QMessageBox::Critical);
}

bool CZemVideoConverterDlg::convertRow(RunSlot& slot, RunQueue& queue, RunRow& row)
{
    const std::string stem = row.job.outPath;
    const int result = slot.cntl->Convert(&row.job);
    if (slot.cntl->WasStopped()) {
        // Not converted, and not a failure: the row stays checked and waiting, and whatever was
        // written is kept under a name that says it is cut short.
        keepStoppedRow(slot, row.index, row.job, row.claim, stem);
        return true;
    }
    const bool written = result == 1 && OutputWrittenSince(row.claim);
    if (!written)
        ReleaseClaim(row.claim);

    // Whatever happened, the row has been processed: a later run skips it.
    row.job.done = 1;
    runOnGui([&] {
        items[static_cast<std::size_t>(row.index)] = row.job;
        noteRowEnded(row.index);
    });
    slot.row = -1;
    runOnGui([&] { followFirstRunningRow(); });
    if (m_closing.load())
        return false;
    if (!written) {
        failRow(slot, queue, row);
        return false;
    }
    return true;
}

void CZemVideoConverterDlg::convertRows(RunSlot& slot, RunQueue& queue)
{
    try {
        for (;;) {
            RunRow row;
            const RowStart start = startNextRow(slot, queue, row);
            if (start == RowStart::Failed)
                failRow(slot, queue, row);
            if (start != RowStart::Started || !convertRow(slot, queue, row))
                return;
        }
    } catch (...) {
        // Nothing to show for it: end the run as a failure would, without a message.
        slot.row = -1;
        std::lock_guard lock(queue.mutex);
        queue.ended = true;
    }
}

void CZemVideoConverterDlg::keepStoppedRow(RunSlot& slot, int i, MediaItem& job, const OutputClaim& claim,
                                           const std::string& stem)
{
    std::string kept;
    if (OutputWrittenSince(claim))
        kept = KeepAsPartial(claim, stem, claim.path.substr(std::min(stem.size(), claim.path.size())));
    else
        ReleaseClaim(claim);
    const int reached = kept.empty() ? 0 : slot.percent.load();
    const std::string how = "Stopped at " + std::to_string(reached) + "%";
    TraceWrite(("Module:ConversionRun," + how + ", " +
                (kept.empty() ? std::string("no output") : "partial output kept: " + kept) + "\r\n")
                   .c_str());
    job.outPath = kept;
    m_list->ShowProgress(i, ColStatus, 1, "Stopped at %d%%");
    m_list->SetProgressPercent(i, ColStatus, reached);
    m_list->SetCellToolTip(i, ColStatus,
                           QString::fromStdString(how + (kept.empty() ? ". Nothing was written."
                                                                      : ". Partial output: " + kept)));
    runOnGui([&] {
        items[static_cast<std::size_t>(i)] = job; // done stays 0: the next Start converts it again
        m_stoppedRows.push_back(i);
        noteRowEnded(i);
    });
    slot.row = -1;
    runOnGui([&] { followFirstRunningRow(); });
}

void CZemVideoConverterDlg::OnEncoderProgress(int percent, void* context)
{
    auto* slot = static_cast<RunSlot*>(context);
    if (!slot || !slot->dlg)
        return;
    try {
        // Always through the event queue, from the GUI thread too: the 100 of a Stop (sent on this
        // thread) then lands after every percentage the worker sent before it, never under one.
        const int row = slot->row.load();
        if (row < 0)
            return;
        const int value = percent > 0 ? percent : 1;
        slot->percent = value;
        QPointer<CCellListCtrl> list = slot->dlg->m_list;
        QMetaObject::invokeMethod(
            slot->dlg->m_list,
            [list, row, value] {
                if (list)
                    list->SetProgressPercent(row, ColStatus, value);
            },
            Qt::QueuedConnection);
    } catch (...) {
    }
}

void CZemVideoConverterDlg::stopAndJoinWorker()
{
    if (!m_worker)
        return;
    m_closing = true;
    // The worker may be waiting for this thread (a list call or a message box), so keep serving it
    // while asking its encoder to quit.
    while (!m_worker->wait(20)) {
        stopAllEncoders();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    }
    delete m_worker;
    m_worker = nullptr;
}

void CZemVideoConverterDlg::offerPowerOff()
{
    if (m_closing.load()) // the window is going: no one is left to cancel it
        return;
    if (CPowerOffDlg::Confirm(this))
        ShutdownComputer();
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
