// The run's status as the user sees it: the progress and the file being converted in the window
// title, the first row in progress kept in view, the message of a run that was stopped, and a
// desktop notification of the result for a user who looks elsewhere. GUI thread.

#include "app/CZemVideoConverterDlg.h"

#include "app/DesktopNotifier.h"
#include "app/SystemActions.h"
#include "controls/CCellListCtrl.h"

#include <QTimer>

#include <algorithm>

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
    m_runClock.start();
    m_runTimeLeft.reset();
    m_rowTimeLeft.clear();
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
    // Shown where a person looks, on the taskbar too: "37% · 4:10 left — file 2 of 5 — Zem Video
    // Converter 1.0.0", or "files 2, 3 of 5" while files convert side by side. The whole counts
    // converted work only: a stopped file adds nothing, since it has still to be converted. The time
    // left comes from how fast that whole grows, so the rows still waiting and the files converting
    // side by side are in it.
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
    std::vector<int> convertingRows;
    for (int at = 0; at < total; ++at) {
        const int row = m_runRows[static_cast<std::size_t>(at)];
        if (stopped(row))
            continue;
        if (std::find(converting.cbegin(), converting.cend(), at) != converting.cend()) {
            const auto cell = m_list->GetCellData(row, ColStatus);
            if (cell && cell->showProgress)
                sum += std::clamp(cell->percent, 0, 100);
            convertingRows.push_back(row);
        } else if (items[static_cast<std::size_t>(row)].done == 1) {
            sum += 100;
        } else if (firstWaiting < 0) {
            firstWaiting = at;
        }
    }
    showRowsTimeLeft(convertingRows);
    const double seconds = m_runClock.elapsed() / 1000.0;
    m_runTimeLeft.feed(seconds, static_cast<double>(sum) / total);
    const QString left = QString::fromStdString(TimeLeftText(m_runTimeLeft.secondsLeft()));
    const QString percent =
        QString("%1%").arg(sum / total) + (left.isEmpty() ? QString() : QString::fromUtf8(" \u00b7 ") + left);
    if (converting.empty() && m_stopAll.load()) {
        // No further file starts: naming the next one would promise what Stop all took back.
        setWindowTitle(QString::fromUtf8("%1% \u2014 stopping \u2014 %2").arg(sum / total).arg(m_baseTitle));
        m_runTimeLeft.reset();
        return;
    }
    // Between files (and before the first has started) the title names the next one.
    if (converting.empty())
        converting.push_back(firstWaiting >= 0 ? firstWaiting : total - 1);
    QStringList numbers;
    for (int at : converting)
        numbers << QString::number(at + 1);
    setWindowTitle(QString::fromUtf8("%1 \u2014 %2 %3 of %4 \u2014 %5")
                       .arg(percent)
                       .arg(converting.size() == 1 ? "file" : "files")
                       .arg(numbers.join(", "))
                       .arg(total)
                       .arg(m_baseTitle));
}

void CZemVideoConverterDlg::showRowsTimeLeft(const std::vector<int>& convertingRows)
{
    const double seconds = m_runClock.elapsed() / 1000.0;
    for (auto it = m_rowTimeLeft.begin(); it != m_rowTimeLeft.end();) {
        if (std::find(convertingRows.cbegin(), convertingRows.cend(), it->first) == convertingRows.cend()) {
            m_list->SetProgressNote(it->first, ColStatus, QString());
            it = m_rowTimeLeft.erase(it);
        } else {
            ++it;
        }
    }
    for (int row : convertingRows) {
        const auto cell = m_list->GetCellData(row, ColStatus);
        if (!cell || !cell->showProgress)
            continue;
        TimeLeftEstimator& estimate = m_rowTimeLeft[row];
        estimate.feed(seconds, std::clamp(cell->percent, 0, 100));
        m_list->SetProgressNote(row, ColStatus, QString::fromStdString(TimeLeftText(estimate.secondsLeft())));
    }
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

QString CZemVideoConverterDlg::StoppedRunText() const
{
    if (m_stoppedRows.empty() && !m_stopAll.load())
        return {};
    int converted = 0;
    for (int row : m_runRows)
        converted += items[static_cast<std::size_t>(row)].done == 1 ? 1 : 0;
    const int total = static_cast<int>(m_runRows.size());
    return QString("Conversion stopped: %1 of %2 %3 converted. The stopped files stay checked; Start converts them "
                   "again.")
        .arg(converted)
        .arg(total)
        .arg(total == 1 ? "file" : "files");
}

void CZemVideoConverterDlg::followFirstRunningRow()
{
    int first = -1;
    for (const auto& slot : m_slots) {
        const int row = slot->row.load();
        if (row >= 0 && (first < 0 || row < first))
            first = row;
    }
    if (first < 0)
        return;
    m_currentRow = first;
    if (first < m_list->rowCount())
        m_list->scrollTo(m_list->model()->index(first, 0));
}
