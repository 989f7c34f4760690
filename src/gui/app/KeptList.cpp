// The media list kept between sessions: restored at start-up from the data folder, written whole
// after every change of a row, and told before an encoder starts which output it is about to write,
// so that after a crash or a power cut the row comes back waiting and nothing it left half-written
// stays under the output's name. GUI thread only.

#include "app/CZemVideoConverterDlg.h"

#include "app/AppFolder.h"
#include "app/FileNames.h"
#include "app/MessageBox.h"
#include "app/SystemActions.h"
#include "app/Trace.h"
#include "controls/CCellListCtrl.h"
#include "engine/MediaProbe.h"
#include "engine/StaleWorkFiles.h"
#include "mediatools/CTimePicker.h"

#include <QTimer>

#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

constexpr std::size_t kMaxLabelBytes = 4096;

bool readWholeFile(const std::string& path, std::string* text, bool* exists)
{
    std::ifstream in(path, std::ios::binary);
    *exists = in.is_open();
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    *text = s.str();
    return true;
}

QString bytesName(const std::string& bytes)
{
    return FileNameFromBytes(QByteArray::fromStdString(bytes));
}

QString listProblemText(const MediaListParse& parse, const std::string& setAside)
{
    const QString why = parse.result == MediaListParse::Result::Newer      ? "it was written by a newer version"
                        : parse.result == MediaListParse::Result::CutShort ? "it is cut short"
                                                                           : "it is damaged";
    QString text = "The list of files from the last session could not be read: " + why + " (" +
                   QString::fromStdString(parse.reason) + "). The list starts empty.";
    if (!setAside.empty())
        text += "\n\nThe file was kept as " + bytesName(setAside) + ".";
    return text;
}

// What a run that ended without judging its row left under the row's output name: a placeholder
// goes, anything written into it is kept as partial, as Stop keeps it. The tooltip for the row.
QString settleInterruptedRow(const MediaListRow& row)
{
    OutputClaim claim;
    claim.path = row.output;
    claim.before = row.claimed;
    claim.placeholder = true;
    std::string kept;
    if (OutputWrittenSince(claim))
        kept = KeepAsPartial(claim, row.stem, row.output.substr(row.stem.size()));
    else
        ReleaseClaim(claim);
    // What an encoder cut off with everything else (a power cut) was writing lies in its work file
    // beside the output; no conversion holds it any more.
    RemoveStaleWorkFiles(row.output.substr(0, row.output.rfind('/')));
    TraceWrite(("Module:KeptList,interrupted conversion of " + row.item.srcPath + ": " +
                (kept.empty() ? std::string("nothing kept") : "partial output kept: " + kept) + "\r\n")
                   .c_str());
    return "The program ended while this file was converting. " +
           (kept.empty() ? QString("Nothing was kept.") : "Partial output: " + bytesName(kept));
}

} // namespace

void CZemVideoConverterDlg::KeepMediaList()
{
    const std::string folder = DataFolder();
    if (folder.empty() || !m_listFile.empty())
        return;
    m_listFile = MediaListFilePath(folder);
    restoreMediaList();
    saveMediaList();
    QAbstractItemModel* model = m_list->model();
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, this, &CZemVideoConverterDlg::scheduleListSave);
    connect(model, &QAbstractItemModel::dataChanged, this, &CZemVideoConverterDlg::scheduleListSave);
    connect(model, &QAbstractItemModel::modelReset, this, &CZemVideoConverterDlg::scheduleListSave);
}

void CZemVideoConverterDlg::restoreMediaList()
{
    std::string text;
    bool exists = false;
    if (!readWholeFile(m_listFile, &text, &exists)) {
        if (exists)
            MessageBox::warning(this, "Warning",
                                "The list of files from the last session could not be read: " +
                                    QString::fromUtf8(std::strerror(errno)) + ". The list starts empty.");
        return;
    }
    const MediaListParse parse = ParseMediaList(text);
    if (parse.result != MediaListParse::Result::Ok) {
        const std::string setAside = SetAsideMediaListFile(m_listFile);
        TraceWrite(("Module:KeptList,list file not read (" + parse.reason + "), set aside as " + setAside + "\r\n")
                       .c_str());
        MessageBox::warning(this, "Warning", listProblemText(parse, setAside));
        // Nothing may overwrite a list that could not be moved out of the way.
        if (setAside.empty())
            m_listFile.clear();
        return;
    }
    for (const MediaListRow& row : parse.rows)
        restoreRow(row);
    if (rowCount() > 0)
        m_list->clearSelection();
}

void CZemVideoConverterDlg::restoreRow(const MediaListRow& kept)
{
    const int n = rowCount();
    if (n >= kMaxItems || m_list->InsertRow(n, QString()) < 0)
        return;
    MediaItem& item = items[static_cast<std::size_t>(n)];
    item = kept.item;
    QString start = QString::fromStdString(kept.start);
    QString end = QString::fromStdString(kept.end);
    const SourceCheck check = checkKeptSource(kept, &item, &start, &end);
    const QString length = QString::fromStdString(FormatHms(ApplyPlayLengthRule(item)));
    FillRow(n, kept.label.empty() ? " " + bytesName(item.srcPath) : bytesName(kept.label), length);
    m_list->SetCheckState(n, ColCheck, kept.checked ? 1 : 0);
    m_list->SetCellText(n, ColStart, start);
    m_list->SetCellText(n, ColEnd, end);
    if (kept.state == MediaListRow::State::Converting) {
        m_list->SetCellText(n, ColStatus, "Interrupted");
        m_list->SetCellToolTip(n, ColStatus, settleInterruptedRow(kept));
    } else if (kept.state == MediaListRow::State::Done) {
        m_list->ShowProgress(n, ColStatus, true);
        m_list->SetProgressPercent(n, ColStatus, kept.percent);
    }
    // Kept, not dropped: the user sees what became of the file and decides; a run reaching it says so too.
    const QString name = bytesName(item.srcPath);
    if (check == SourceCheck::Missing) {
        m_list->SetCellText(n, ColStatus, "Missing");
        m_list->SetCellToolTip(n, ColStatus, "This file is no longer there: " + name);
    } else if (check == SourceCheck::Unreadable) {
        m_list->SetCellText(n, ColStatus, "Changed");
        m_list->SetCellToolTip(n, ColStatus, "This file has changed since it was added and can no longer be read: " + name);
    }
}

CZemVideoConverterDlg::SourceCheck CZemVideoConverterDlg::checkKeptSource(const MediaListRow& kept, MediaItem* item,
                                                                        QString* start, QString* end)
{
    const FileStamp now = StampOf(item->srcPath);
    if (!now.exists)
        return SourceCheck::Missing;
    FileStamp probed = now;
    probed.size = kept.fileSize;
    probed.modifiedNs = kept.fileModifiedNs;
    if (kept.fileSize < 0 || (now.size == kept.fileSize && now.modifiedNs == kept.fileModifiedNs)) {
        m_sourceStamps[item->srcPath] = now; // a list without the file's stamp: taken as it stands
        return SourceCheck::Same;
    }
    // Another file under the same name: what the row knew of it (length, picture) no longer holds.
    MediaItem fresh;
    if (ProbeFile(item->srcPath, &fresh) != 1) {
        m_sourceStamps[item->srcPath] = probed; // still the one the row describes
        return SourceCheck::Unreadable;
    }
    MediaItem old = *item;
    const long long oldLength = ApplyPlayLengthRule(old);
    fresh.srcPath = item->srcPath;
    fresh.done = item->done;
    *item = fresh;
    const long long length = ApplyPlayLengthRule(*item);
    m_sourceStamps[item->srcPath] = now;
    TraceWrite(("Module:KeptList,changed since it was added, read again: " + item->srcPath + "\r\n").c_str());
    // Marks over the whole old file cover the whole new one; marks past its end no longer mean anything.
    const auto from = CTimePicker::Parse(*start);
    const auto to = CTimePicker::Parse(*end);
    if (!from || !to || *to >= oldLength || *to > length) {
        *start = QString::fromStdString(FormatHms(0));
        *end = QString::fromStdString(FormatHms(length));
    }
    return SourceCheck::ReadAgain;
}

void CZemVideoConverterDlg::scheduleListSave()
{
    if (m_listFile.empty() || m_listSavePending)
        return;
    m_listSavePending = true;
    QTimer::singleShot(0, this, [this] {
        m_listSavePending = false;
        saveMediaList();
    });
}

void CZemVideoConverterDlg::saveMediaList()
{
    if (m_listFile.empty())
        return;
    if (rowCount() == 0)
        m_sourceStamps.clear(); // a file added again is probed again
    std::vector<MediaListRow> rows;
    for (int i = 0; i < rowCount() && i < kMaxItems; ++i) {
        MediaListRow row;
        row.item = items[static_cast<std::size_t>(i)];
        row.label = FileNameToBytes(m_list->GetCellText(i, ColFile)).toStdString().substr(0, kMaxLabelBytes);
        row.checked = m_list->GetCheckState(i, ColCheck) == 1;
        row.start = m_list->GetCellText(i, ColStart).toStdString();
        row.end = m_list->GetCellText(i, ColEnd).toStdString();
        // The source as the row's description was read from it: a later start reads a changed file again.
        auto stamp = m_sourceStamps.find(row.item.srcPath);
        if (stamp == m_sourceStamps.end())
            stamp = m_sourceStamps.emplace(row.item.srcPath, StampOf(row.item.srcPath)).first;
        if (stamp->second.exists) {
            row.fileSize = stamp->second.size;
            row.fileModifiedNs = stamp->second.modifiedNs;
        }
        if (const auto it = m_convertingRows.find(i); it != m_convertingRows.end()) {
            row.state = MediaListRow::State::Converting;
            row.output = it->second.output;
            row.stem = it->second.stem;
            row.claimed = it->second.claimed;
        } else if (row.item.done == 1) {
            row.state = MediaListRow::State::Done;
            const auto cell = m_list->GetCellData(i, ColStatus);
            row.percent = cell && cell->showProgress ? std::clamp(cell->percent, 0, 100) : 100;
        }
        rows.push_back(std::move(row));
    }
    const std::string text = FormatMediaList(rows);
    if (text == m_listSaved)
        return;
    if (const int error = SaveMediaListFile(m_listFile, text); error != 0) {
        // Said once per cause in the trace; the window goes on without a kept list rather than nag.
        TraceWrite(("Module:KeptList,the list could not be saved to " + m_listFile + ": " + std::strerror(error) +
                    "\r\n")
                       .c_str());
        return;
    }
    m_listSaved = text;
}

void CZemVideoConverterDlg::noteRowConverting(int row, const OutputClaim& claim, const std::string& stem)
{
    MediaListRow& kept = m_convertingRows[row];
    kept.item.srcPath = items[static_cast<std::size_t>(row)].srcPath;
    kept.output = claim.path;
    kept.stem = stem;
    kept.claimed = claim.before;
    // On disk before the encoder starts: a crash from here on finds the claim recorded.
    saveMediaList();
}

void CZemVideoConverterDlg::noteRowEnded(int row)
{
    m_convertingRows.erase(row);
    saveMediaList();
}

void CZemVideoConverterDlg::settleLeftClaims()
{
    if (m_convertingRows.empty())
        return;
    for (const auto& [row, kept] : m_convertingRows) {
        if (row < rowCount())
            m_list->SetCellToolTip(row, ColStatus, settleInterruptedRow(kept));
    }
    m_convertingRows.clear();
    saveMediaList();
}
