// The media list: rows of the list control paired with the item records (row i is items[i]), and
// the commands that add, remove and split rows. GUI thread only; none of these commands is
// available while a conversion runs.

#include "app/CZemVideoConverterDlg.h"

#include "app/FileNames.h"
#include "app/MediaFileTypes.h"
#include "app/MessageBox.h"
#include "app/SystemActions.h"
#include "app/Trace.h"
#include "controls/CCellHeaderCtrl.h"
#include "controls/CCellListCtrl.h"
#include "controls/CIconButton.h"
#include "download/CYTDLDlg.h"
#include "download/CYTUrlDlg.h"
#include "engine/MediaProbe.h"
#include "mediatools/BatchNames.h"
#include "mediatools/CBatchDlg.h"
#include "mediatools/CSplitDlg.h"
#include "mediatools/CTimePicker.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <exception>
#include <thread>
#include <utility>

namespace {

// Keeps the busy cursor up while files are probed; message boxes get the normal cursor back.
class BusyCursor
{
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { release(); }
    void release()
    {
        if (m_active)
            QApplication::restoreOverrideCursor();
        m_active = false;
    }

private:
    bool m_active = true;
};

QString unsupportedText(const QString& path)
{
    return path +
           " include unsupport codec,Please download and install the following codec to retry it again, if any "
           "problems,please report it to " +
           QString::fromStdString(SupportEmail()) + ".";
}

// For a file with no audio or video in it the codec advice would send the user looking for nothing.
QString notMediaText(const QString& path)
{
    return path + "\n\nThis file holds no video or audio that this program can find, so it was not added. "
                  "Choose a video file.";
}

} // namespace

QString CZemVideoConverterDlg::PathTooLongText(const QString& path)
{
    return path + "\n\nThis path is too long: a file to convert may have a path of at most " +
           QString::number(kMaxPathChars) + " bytes. Move or rename the file to shorten its path, then add it again.";
}

void CZemVideoConverterDlg::setupListColumns()
{
    m_list->SetGridLines(true);
    m_list->SetFullRowSelect(true);
    m_list->InsertColumn(ColCheck, QString(), Qt::AlignHCenter, 0);
    m_list->InsertColumn(ColFile, "Video File", Qt::AlignLeft, 0);
    m_list->InsertColumn(ColDuration, "Duration", Qt::AlignHCenter, 0);
    m_list->InsertColumn(ColStart, "Start Time", Qt::AlignHCenter, 0);
    m_list->InsertColumn(ColEnd, "End Time", Qt::AlignHCenter, 0);
    m_list->InsertColumn(ColStatus, "Status", Qt::AlignHCenter, 0);
    for (int column = ColCheck; column <= ColStatus; ++column)
        m_list->SetColumnFormat(column, column == ColFile ? Qt::AlignLeft : Qt::AlignHCenter);
    // A long path keeps its end, the file name, in view.
    m_list->SetColumnElideMode(ColFile, Qt::ElideMiddle);
    m_list->SetCheckColumnNames(ColCheck, "Convert all files", "Convert this file");
    m_list->GetHeaderCtrl()->SetImageList(CCellHeaderCtrl::CheckImageStrip(), 16);
    for (int column = ColCheck; column <= ColStatus; ++column)
        m_list->SetHeaderImage(column, column == ColCheck ? 1 : 0);
    applyColumnWidths();
}

void CZemVideoConverterDlg::applyColumnWidths()
{
    // Shares of 64 of the list's width; the last column takes the rest.
    // Status keeps room for "Stopped at 37%".
    static constexpr int kShares[] = {4, 20, 9, 9, 9};
    const int w = m_list->viewport()->width() - 2;
    int used = 0;
    for (int column = 0; column < ColStatus; ++column) {
        const int width = kShares[column] * w / 64;
        m_list->setColumnWidth(column, width);
        used += width;
    }
    m_list->setColumnWidth(ColStatus, std::max(0, w - used - 2));
}

int CZemVideoConverterDlg::rowCount() const
{
    return m_list->GetRowCount();
}

void CZemVideoConverterDlg::zeroAllItems()
{
    for (auto& item : items)
        item = MediaItem{};
}

CZemVideoConverterDlg::AppendResult CZemVideoConverterDlg::AppendMediaFile(const QString& path)
{
    const int n = rowCount();
    if (n < 0 || n >= kMaxItems)
        return AppendResult::Failed;
    MediaItem& item = items[static_cast<std::size_t>(n)];
    item = MediaItem{};
    // The name as the file system spells it, which need not be UTF-8.
    const std::string file = FileNameToBytes(path).toStdString();
    // A cut path would name another file, so a path the record cannot hold whole is refused.
    if (file.size() > kMaxPathChars)
        return AppendResult::PathTooLong;
    if (!FileNameExists(path))
        return AppendResult::Missing;
    if (ProbeFile(file, &item) != 1) {
        const bool hasStreams = item.hasVideo != 0 || item.hasAudio != 0;
        item = MediaItem{};
        return hasStreams ? AppendResult::NotSupported : AppendResult::NotMedia;
    }
    item.srcPath = file;
    const QString length = QString::fromStdString(FormatHms(ApplyPlayLengthRule(item)));

    if (m_list->InsertRow(n, QString()) < 0) {
        MessageBox::information(this, "Info", "There are not Media file.");
        return AppendResult::Failed;
    }
    FillRow(n, " " + path, length);
    return AppendResult::Added;
}

int CZemVideoConverterDlg::ProbeFile(const std::string& file, MediaItem* item)
{
    // The probe is bounded but may take seconds (or a file may be made to keep a reader waiting):
    // it runs on a thread of its own while this one goes on painting and answering the desktop.
    // User input waits, so nothing else can start meanwhile; a file handed over from a later start
    // waits in AddFiles.
    QEventLoop loop;
    std::atomic<int> result{0};
    MediaItem probed = *item;
    std::thread worker([&] {
        result = encoder.GetMediaInfo(file.c_str(), &probed);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    *item = probed;
    return result;
}

void CZemVideoConverterDlg::FillRow(int row, const QString& fileText, const QString& lengthText)
{
    m_list->SetCheckState(row, ColCheck, 1);
    m_list->SetCellText(row, ColFile, fileText);
    m_list->SetCellText(row, ColDuration, lengthText);
    m_list->SetCellText(row, ColStart, "00:00:00");
    m_list->SetCellText(row, ColEnd, lengthText);
    m_list->SetCellText(row, ColStatus, "Ready");
    // The new row alone: rows added before it must not look selected, since Remove and Split act on
    // one row.
    m_list->clearSelection();
    m_list->SelectRow(row);
}

void CZemVideoConverterDlg::OnAddFile()
{
    const QStringList paths = FileDialog::getOpenFileNames(this, "Open", QString(), AddFileFilter());
    if (!paths.isEmpty())
        AddFiles(paths);
}

void CZemVideoConverterDlg::OpenFiles(const QStringList& paths)
{
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    if (!m_addButton->isEnabled()) {
        m_filesAfterRun += paths;
        return;
    }
    QStringList names;
    QStringList missing;
    for (const QString& path : paths) {
        if (FileNameExists(path))
            names << QDir::cleanPath(QDir::current().absoluteFilePath(path));
        else
            missing << path;
    }
    const QStringList files = MediaFilesIn(names);
    TraceWrite(("Module:MediaList,Opened from the desktop: " + FileNameToBytes(files.join(" | ")).toStdString() + "\r\n").c_str());
    for (const QString& path : missing)
        MessageBox::warning(this, "Warning", path + " not exist!");
    if (!files.isEmpty())
        AddFiles(files);
}

void CZemVideoConverterDlg::AddFiles(const QStringList& paths, bool openCodecPage)
{
    if (m_adding) {
        m_filesAfterAdd += paths;
        return;
    }
    m_adding = true;
    struct AddingEnds
    {
        CZemVideoConverterDlg* dlg;
        ~AddingEnds()
        {
            dlg->m_adding = false;
            if (dlg->m_filesAfterAdd.isEmpty())
                return;
            QMetaObject::invokeMethod(
                dlg,
                [dlg = dlg] {
                    const QStringList files = std::exchange(dlg->m_filesAfterAdd, {});
                    if (dlg->m_addButton->isEnabled())
                        dlg->AddFiles(files);
                    else
                        dlg->m_filesAfterRun += files;
                },
                Qt::QueuedConnection);
        }
    } addingEnds{this};
    int n = rowCount();
    BusyCursor busy;
    try {
        for (const QString& path : paths) {
            if (n >= kMaxItems) {
                busy.release();
                MessageBox::information(this, "Info", "The Max media file count over !");
                return;
            }
            const AppendResult result = AppendMediaFile(path);
            if (result == AppendResult::NotSupported) {
                busy.release();
                if (openCodecPage)
                    OpenWebPage(ToolsPageAddress());
                MessageBox::warning(this, "Warning", unsupportedText(path));
                return;
            }
            if (result == AppendResult::NotMedia || result == AppendResult::Missing) {
                busy.release();
                MessageBox::warning(this, "Warning",
                                    result == AppendResult::Missing ? path + " not exist!" : notMediaText(path));
                return;
            }
            if (result == AppendResult::PathTooLong) {
                busy.release();
                MessageBox::warning(this, "Warning", PathTooLongText(path));
                return;
            }
            if (result == AppendResult::Failed)
                return;
            ++n;
            // Let the new row show while the next file is probed.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    } catch (const std::exception&) {
        busy.release();
        MessageBox::critical(this, "Error", "Sorry,this program encounter a error,Please restart it again!");
        m_list->DeleteAllRows();
        zeroAllItems();
    }
}

void CZemVideoConverterDlg::OnBatchAdd()
{
    if (rowCount() >= kMaxItems) {
        MessageBox::information(this, "Info", "The Max media file count over !");
        return;
    }
    CBatchDlg dlg(this);
    if (dlg.exec() != QDialog::Accepted)
        return;
    // A wide range stops at the row limit anyway: one name past the free rows is enough to say so.
    const std::string pattern = dlg.pattern.toStdString();
    const long long room = kMaxItems - rowCount() + 1;
    QStringList names;
    for (long long n = dlg.fromNumber; n <= dlg.toNumber && names.size() < room; ++n)
        names << QString::fromStdString(BatchFileName(pattern, n, dlg.digitCount));
    AddFiles(names, false);
}

void CZemVideoConverterDlg::OnGrabYoutube()
{
    const int n = rowCount();
    if (n >= kMaxItems) {
        MessageBox::information(this, "Info", "The Max media file count over !");
        return;
    }
    CYTUrlDlg urlDlg(this);
    if (urlDlg.exec() != QDialog::Accepted)
        return;
    const QString address = urlDlg.m_strUrl;
    try {
        if (m_list->InsertRow(n, QString()) < 0) {
            MessageBox::information(this, "Info", "There are not Media file.");
            return;
        }
        m_list->SetCheckState(n, ColCheck, 1);
        m_list->SetCellText(n, ColFile, address);
        MediaItem& item = items[static_cast<std::size_t>(n)];
        item = MediaItem{};

        CYTDLDlg download(this);
        download.m_strPageUrl = address;
        download.m_nFileNumber = CYTDLDlg::TakeFetchNumber();
        // One message for a failed fetch, this one, with the dialog's reason in it.
        download.setCallerReportsFailure(true);
        download.exec();

        const std::string file = FileNameToBytes(download.m_strFolder).toStdString();
        if (download.m_bFinished == 1 && file.size() <= kMaxPathChars &&
            ProbeFile(file, &item) == 1) {
            item.srcPath = file;
            FillRow(n, address, QString::fromStdString(FormatHms(ApplyPlayLengthRule(item))));
            return;
        }
        item = MediaItem{};
        m_list->DeleteRow(n);
        // Cancelled before anything went wrong: the user knows, and wanted nothing more.
        if (download.m_bFinished != 1 && download.failure().isEmpty())
            return;
        QString text =
            QString("can not download %1 online,Please download it manual,and then add it as local file").arg(address);
        if (!download.failure().isEmpty())
            text += "\n\n" + download.failure();
        MessageBox::warning(this, "Warning", text);
        OpenInBrowser(std::string());
    } catch (const std::exception&) {
        MessageBox::critical(this, "Error", "Sorry,this program encounter a error,Please restart it again!");
        m_list->DeleteAllRows();
        zeroAllItems();
    }
}

int CZemVideoConverterDlg::selectedItemRowOrTell()
{
    const int r = m_list->GetFirstSelectedRow();
    if (r < 0 || r >= kMaxItems) {
        MessageBox::information(this, "Info", "There is not selected media file ");
        return -1;
    }
    return r;
}

void CZemVideoConverterDlg::OnRemove()
{
    if (rowCount() <= 0)
        return;
    const int r = selectedItemRowOrTell();
    if (r < 0)
        return;
    try {
        items[static_cast<std::size_t>(r)] = MediaItem{};
        for (int i = r; i < kMaxItems - 1; ++i)
            items[static_cast<std::size_t>(i)] = items[static_cast<std::size_t>(i + 1)];
    } catch (const std::exception&) {
        MessageBox::information(this, "Info", " The destion media can be not generated.");
    }
    m_list->DeleteRow(r);
    if (rowCount() > 0)
        m_list->SelectRow(0);
}

void CZemVideoConverterDlg::OnRemoveAll()
{
    if (rowCount() <= 0)
        return;
    m_list->DeleteAllRows();
    zeroAllItems();
}

void CZemVideoConverterDlg::OnSplit()
{
    if (rowCount() <= 0)
        return;
    const int r = selectedItemRowOrTell();
    if (r < 0)
        return;
    try {
        showSplitFor(r);
    } catch (const std::exception&) {
        MessageBox::information(this, "Info", "We encount a problem,Please restar it");
    }
}

void CZemVideoConverterDlg::showSplitFor(int row)
{
    const MediaItem& item = items[static_cast<std::size_t>(row)];
    CSplitDlg dlg(this);
    // The play length the row shows; for a file without video that is its audio length.
    dlg.lengthSeconds = static_cast<int>(std::min(item.source.audioDuration, double(INT_MAX)));
    dlg.sourcePath = FileNameFromBytes(QByteArray::fromStdString(item.srcPath));
    // Open at the marks the row shows, so that looking again (and pressing OK) keeps them.
    const auto start = CTimePicker::Parse(m_list->GetCellText(row, ColStart));
    const auto end = CTimePicker::Parse(m_list->GetCellText(row, ColEnd));
    if (start && end)
        dlg.SetStretch(double(*start), double(*end));
    // A stream copy can only begin on a keyframe: the user should know before choosing the start.
    if (m_profiles.runProfile.modern.video == "copy")
        dlg.SetCutNote(QString::fromLatin1(kKeyframeCutNote));
    if (dlg.exec() != QDialog::Accepted)
        return;
    m_list->SetCellText(row, ColStart, QString::fromStdString(FormatHms(static_cast<long long>(dlg.startSeconds))));
    m_list->SetCellText(row, ColEnd, QString::fromStdString(FormatHms(static_cast<long long>(dlg.endSeconds))));
}
