// What the checked rows will write, before Start: each row's estimate in its tooltip, their total
// and the free room at the destination under the list, and a question at Start when the total does
// not fit. Profiles that code to a quality are measured on a short sample when their row is
// selected, by SizeSampler in the background. GUI thread.

#include "app/CZemVideoConverterDlg.h"

#include "app/AppFolder.h"
#include "app/MessageBox.h"
#include "app/SizeSampler.h"
#include "controls/CCellListCtrl.h"
#include "controls/CIconButton.h"
#include "engine/JobPreparation.h"
#include "engine/SizeEstimate.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <filesystem>
#include <sys/statvfs.h>

namespace {

// Free bytes for an unprivileged writer at `folder`, or at the nearest folder above it that exists
// (the destination is made at Start); -1 when none can be read.
double FreeBytesAt(const std::string& folder)
{
    std::filesystem::path path = folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder);
    for (int up = 0; up < 64; ++up) {
        struct statvfs fs
        {
        };
        if (::statvfs(path.c_str(), &fs) == 0)
            return static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize);
        if (!path.has_parent_path() || path.parent_path() == path)
            break;
        path = path.parent_path();
    }
    return -1;
}

QString sizeText(double bytes)
{
    return QString::fromStdString(FormatBytes(bytes));
}

} // namespace

void CZemVideoConverterDlg::connectSizeAhead()
{
    m_sizeTimer = new QTimer(this);
    m_sizeTimer->setSingleShot(true);
    m_sizeTimer->setInterval(50); // a burst of changes (adding 20 files) is summed once
    connect(m_sizeTimer, &QTimer::timeout, this, &CZemVideoConverterDlg::updateSizeAhead);
    const auto later = [this] { m_sizeTimer->start(); };
    QAbstractItemModel* model = m_list->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, later);
    connect(model, &QAbstractItemModel::rowsRemoved, this, later);
    connect(model, &QAbstractItemModel::modelReset, this, later);
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                // A tooltip of ours changing must not start another round.
                if (roles.size() == 1 && roles.front() == Qt::ToolTipRole)
                    return;
                if (from.column() <= ColEnd || to.column() <= ColEnd)
                    m_sizeTimer->start();
            });
    connect(m_list, &CCellListCtrl::checkBoxClicked, this, later);
    connect(m_list, &QTableWidget::itemSelectionChanged, this, later);
    // After the window's own handlers, which change the profile and the destination.
    connect(m_formatCombo, &QComboBox::activated, this, later);
    connect(m_profileCombo, &QComboBox::activated, this, later);
    connect(m_editorButton, &QAbstractButton::clicked, this, later);
    connect(m_destEdit, &QLineEdit::textChanged, this, later);
    later();
}

SizeEstimate CZemVideoConverterDlg::rowSizeEstimate(int row, MediaItem* prepared, QString* sampleKey,
                                                    QString* fitProblem)
{
    MediaItem job = items[static_cast<std::size_t>(row)];
    JobInputs in;
    in.destPath = m_destPath;
    in.startTime = m_list->GetCellText(row, ColStart).toStdString();
    in.endTime = m_list->GetCellText(row, ColEnd).toStdString();
    in.profile = m_profiles.runProfile;
    in.formatId = FormatIdOf(m_profiles.selection.OutFMT);
    in.scriptFolder = DataFolder();
    PrepareJob(job, in);
    std::string fitError;
    if (in.profile.fitMegabytes > 0 && !FitJobToSize(job, in.profile.fitMegabytes, AppFolder(), &fitError)) {
        if (fitProblem)
            *fitProblem = QString::fromStdString(fitError);
    }
    const std::string output = FinalOutputPath(job, AppFolder());
    const std::string extension = output.substr(std::min(output.size(), job.outPath.size() + 1));
    SizeEstimate estimate = EstimateOutputSize(job, extension);
    if (estimate.kind == SizeKind::Sample) {
        const OutputProfile& p = m_profiles.runProfile;
        const QString key = QString::fromStdString(job.srcPath + "\n" + job.startTime + "\n" + job.endTime + "\n" +
                                                   std::to_string(in.formatId) + "\n" + p.name + "\n" + p.videoCodec +
                                                   "\n" + p.videoBitrate + "\n" + p.frameSize + "\n" + p.frameRate +
                                                   "\n" + p.audioCodec + "\n" + p.audioBitrate);
        if (const auto found = m_sampleSizes.find(key); found != m_sampleSizes.end())
            estimate =
                found->second.first > 0 ? ScaleSample(job, found->second.first, found->second.second) : SizeEstimate{};
        if (sampleKey)
            *sampleKey = key;
    }
    if (prepared)
        *prepared = job;
    return estimate;
}

void CZemVideoConverterDlg::updateSizeAhead()
{
    if (!m_sizeLabel)
        return;
    double total = 0;
    bool about = false;
    bool someUnknown = false;
    int counted = 0;
    const int selected = m_list->GetFirstSelectedRow();
    for (int row = 0; row < rowCount() && row < kMaxItems; ++row) {
        MediaItem prepared;
        QString key;
        QString fitProblem;
        const SizeEstimate e = rowSizeEstimate(row, &prepared, &key, &fitProblem);
        QString tip;
        switch (e.kind) {
        case SizeKind::Exact:
            tip = "Estimated output: " + sizeText(e.bytes);
            if (prepared.output.passes == 2)
                tip += QString(" (fitted: %1 kbit/s video, two passes)").arg(prepared.output.videoBitrate);
            break;
        case SizeKind::About:
            tip = "Estimated output: about " + sizeText(e.bytes);
            break;
        case SizeKind::Sample:
            tip = key == m_sampling ? QString("Estimated output: measuring a sample\u2026")
                                    : QString("Estimated output: select the row to measure a sample");
            // Not during a run: the sample would take an encoder's time from it.
            if (row == selected && key != m_sampling && !isRunning()) {
                m_sampling = key;
                if (!m_sampler) {
                    m_sampler = new SizeSampler(this);
                    connect(m_sampler, &SizeSampler::measured, this,
                            [this](const QString& k, double bytes, double seconds) {
                                m_sampleSizes[k] = {bytes, seconds};
                                if (m_sampling == k)
                                    m_sampling.clear();
                                m_sizeTimer->start();
                            });
                }
                m_sampler->request(key, prepared);
                tip = "Estimated output: measuring a sample\u2026";
            }
            break;
        case SizeKind::Unknown:
            tip = QString::fromUtf8("Estimated output: \u2014 (length unknown)");
            break;
        }
        if (!fitProblem.isEmpty())
            tip = "Fit to size: " + fitProblem;
        for (int column : {ColDuration, ColStart, ColEnd})
            m_list->SetCellToolTip(row, column, tip);
        // A status of its own ("Missing", "Interrupted") keeps the tooltip that says why.
        const auto status = m_list->GetCellData(row, ColStatus);
        if (status && !status->showProgress && m_list->GetCellText(row, ColStatus) == "Ready")
            m_list->SetCellToolTip(row, ColStatus, tip);

        if (items[static_cast<std::size_t>(row)].done == 1 || m_list->GetCheckState(row, ColCheck) != 1)
            continue;
        if (e.kind == SizeKind::Exact || e.kind == SizeKind::About) {
            total += e.bytes;
            about = about || e.kind == SizeKind::About;
            ++counted;
        } else {
            someUnknown = true;
        }
    }
    m_sizeAheadBytes = total;
    m_sizeAheadFiles = counted;
    const double free = FreeBytesAt(m_destPath);
    const QString freeText = free < 0 ? QString::fromUtf8("\u2014") : sizeText(free);
    // With nothing to convert there is no estimate to give; a lone dash beside the separator's would
    // read as a typo.
    if (counted == 0 && !someUnknown) {
        m_sizeLabel->setText("Free at destination: " + freeText);
        return;
    }
    QString text = "Estimated output: ";
    if (counted == 0)
        text += "unknown";
    else
        text += (someUnknown ? "at least " : about ? "about " : "") + sizeText(total);
    text += QString::fromUtf8(" \u2014 free at destination: ") + freeText;
    m_sizeLabel->setText(text);
}

bool CZemVideoConverterDlg::confirmRoomForOutputs()
{
    // A size to fit that a file cannot meet is refused before anything starts, naming the file.
    if (m_profiles.runProfile.fitMegabytes > 0) {
        for (int row = 0; row < rowCount() && row < kMaxItems; ++row) {
            if (items[static_cast<std::size_t>(row)].done == 1 || m_list->GetCheckState(row, ColCheck) != 1)
                continue;
            QString problem;
            rowSizeEstimate(row, nullptr, nullptr, &problem);
            if (!problem.isEmpty()) {
                MessageBox::warning(this, "Warning",
                                    m_list->GetCellText(row, ColFile) + ":\n" + problem +
                                        "\nChange Fit to size in the profile editor, or uncheck the file.");
                return false;
            }
        }
    }
    updateSizeAhead();
    const double free = FreeBytesAt(m_destPath);
    if (free < 0 || m_sizeAheadBytes <= free)
        return true;
    // Asked now rather than failing at 90 %: the user may free room, or knows the files come out smaller.
    return MessageBox::ask(this, "Warning",
                           QString("The converted %1 about %2, but only %3 is free at the destination.\n"
                                   "Start anyway?")
                               .arg(m_sizeAheadFiles == 1 ? "file needs" : "files need", sizeText(m_sizeAheadBytes),
                                    sizeText(free)),
                           "Continue", "Cancel");
}
