// The conversion run: a worker thread at the lowest priority converts the checked rows one after
// another with the encoder controller. The worker never touches a widget or an item record itself:
// it reads and writes them through runOnGui() (the GUI thread does the work while the worker waits)
// and through the list control's thread-safe operations.

#include "app/CZemVideoConverterDlg.h"

#include "app/AppFolder.h"
#include "app/MessageBox.h"
#include "app/Skin.h"
#include "app/SystemActions.h"
#include "app/Trace.h"
#include "controls/CCellListCtrl.h"
#include "engine/JobPreparation.h"

#include <QCheckBox>
#include <QCoreApplication>

#include <cstring>
#include <exception>
#include <filesystem>
#include <sys/resource.h>
#include <unistd.h>

namespace {

bool fileExists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

} // namespace

int CZemVideoConverterDlg::ConversionThreadProc(CZemVideoConverterDlg* dlg)
{
    // The lowest priority for this thread only; the encoder is spawned by the launcher thread that
    // OnStart set going, at normal priority.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
    SkinInit("Zem Video Converter");
    {
        CDisableScreenSave guard;
        dlg->ConversionRun();
        // Both in one step on the GUI thread: a Start pressed right after sees the run ended, and
        // this thread's later tail (releasing the screen saver) touches nothing Start sets.
        dlg->runOnGui([dlg] {
            dlg->EnableControls(true);
            dlg->m_isRunning = 0;
        });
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

int CZemVideoConverterDlg::ConversionRun()
{
    try {
        for (int i = 0;; ++i) {
            if (m_closing.load())
                return 0;

            // Everything the row needs, taken on the GUI thread in one step.
            struct RowInputs
            {
                bool exists = false;
                bool wanted = false;
                MediaItem item;
                JobInputs job;
            };
            const RowInputs in = runOnGui([&] {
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
            if (!in.exists)
                break;
            if (!in.wanted)
                continue;

            m_currentRow = i;
            m_list->ShowProgress(i, ColStatus, 1, QString());
            m_list->SetProgressPercent(i, ColStatus, 0);
            m_list->SelectRow(i);

            MediaItem job = in.item;
            if (!fileExists(job.srcPath)) {
                showFromWorker("Error", QString::fromStdString(job.srcPath) + " not exist!", QMessageBox::NoIcon);
                return 0;
            }
            // From here a Stop ends this row, even before its encoder has started.
            encoder.BeginJob();
            PrepareJob(job, in.job);
            const QString failure = QString::fromStdString(ConvertFailureMessage(DataFolder(), SupportEmail()));
            auto failRow = [&] {
                job.done = 1;
                runOnGui([&] { items[static_cast<std::size_t>(i)] = job; });
                if (!m_closing.load())
                    showFromWorker("Error", failure, QMessageBox::Critical);
                return 0;
            };

            // The output never replaces a file: its name is claimed on disk first ("clip (2).mpg"
            // when "clip.mpg" is taken, by the user or by an earlier row).
            OutputClaim claim;
            if (!ClaimJobOutput(job, AppFolder(), false, &claim)) {
                TraceWrite(("Module:ConversionRun,no output file could be created at " + claim.path + ": " +
                            std::strerror(claim.error))
                               .c_str());
                return failRow();
            }
            TraceWrite(("Module:ConversionRun,Output file: " + claim.path).c_str());
            m_list->SetCellToolTip(i, ColStatus, QString::fromStdString(claim.path));

            const int result = encoder.Convert(&job);
            const bool written = result == 1 && OutputWrittenSince(claim);
            if (!written)
                ReleaseClaim(claim);

            // Whatever happened, the row has been processed: a later run skips it.
            job.done = 1;
            runOnGui([&] { items[static_cast<std::size_t>(i)] = job; });
            if (m_closing.load())
                return 0;
            if (!written)
                return failRow();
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

void CZemVideoConverterDlg::OnEncoderProgress(int percent, void* context)
{
    auto* dlg = static_cast<CZemVideoConverterDlg*>(context);
    if (!dlg)
        return;
    try {
        // Always through the event queue, from the GUI thread too: the 100 of a Stop (sent on this
        // thread) then lands after every percentage the worker sent before it, never under one.
        const int row = dlg->m_currentRow.load();
        const int value = percent > 0 ? percent : 1;
        QPointer<CCellListCtrl> list = dlg->m_list;
        QMetaObject::invokeMethod(
            dlg->m_list,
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
        encoder.Stop();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    }
    delete m_worker;
    m_worker = nullptr;
}
