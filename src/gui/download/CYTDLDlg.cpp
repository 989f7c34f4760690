/*
 * Turns a video page address into a downloaded file. On first show, an idle thread reads the page
 * for a direct download address, which the base class then downloads with its progress on the bar.
 * If the page has no usable marker and yt-dlp is found, yt-dlp fetches the file instead. Worker
 * threads reach the dialog only through the window link's send and post. Success sets m_strFolder
 * to the saved file's path and m_bFinished to 1; failure leaves its text in m_failure.
 */
#include "download/CYTDLDlg.h"

#include "app/AppFolder.h"
#include "app/AppSettings.h"
#include "app/MessageBox.h"
#include "app/SystemActions.h"
#include "download/FetchVideoDownloadUrl.h"
#include "download/WriteWholeFile.h"
#include "download/YtDlp.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <cstring>

#include <unistd.h>

namespace {

// fetch_add returns the old value, so the numbers handed out are 1, 2, 3 and so on. The counter is
// atomic because any thread may take a number.
std::atomic<int> g_fetchCounter{1};

uint32_t tickCount()
{
    using namespace std::chrono;
    // Milliseconds truncated to 32 bits. The value wraps after about 49.7 days, but unsigned
    // subtraction of two ticks still gives the right interval across a wrap.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

CYTDLDlg::CYTDLDlg(QWidget* parent) : CDownloadWndBase(parent), m_progress(new QProgressBar(this))
{
    setObjectName("152");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle("Downloading Youtube Video File .....");
    m_progress->setObjectName("1031");
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setMinimumWidth(414);
    m_progress->setAccessibleName("Download progress");
    m_status = new QLabel(this);
    m_status->setObjectName("status");
    m_status->setWordWrap(true);
    m_status->hide();
    // A way out that the keyboard and a screen reader find, besides the close box and Escape.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_cancel = buttons->button(QDialogButtonBox::Cancel);
    m_cancel->setObjectName("2");
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_progress);
    layout->addWidget(m_status);
    layout->addWidget(buttons);
    m_cancel->setFocus();
}

int CYTDLDlg::TakeFetchNumber()
{
    return g_fetchCounter.fetch_add(1);
}

int CYTDLDlg::Percent(int32_t done, int32_t total)
{
    // The product is computed in 64 bits: 30,000,000 bytes times 100 would overflow int32. A total
    // of 0, meaning no length was announced, shows 0 percent.
    return total == 0 ? 0 : static_cast<int>(static_cast<int64_t>(done) * 100 / total);
}

void CYTDLDlg::showEvent(QShowEvent* event)
{
    CDownloadWndBase::showEvent(event);
    // The page fetch starts only on the first show, not each time the dialog is shown again.
    if (m_created)
        return;
    m_created = true;
    m_strFolder = QString::fromStdString(DataFolder()) + "YT";
    MakeFolderPath(m_strFolder.toStdString());
    startPageFetch();
}

CYTDLDlg::~CYTDLDlg()
{
    if (m_ytDlp)
        m_ytDlp->cancel();
}

void CYTDLDlg::done(int result)
{
    // Closing abandons the fetch: yt-dlp ends and its partial files go with it.
    if (m_ytDlp)
        m_ytDlp->cancel();
    CDownloadWndBase::done(result);
}

void CYTDLDlg::startPageFetch()
{
    // Settings are read here on the GUI thread and copied into the lambda, so the thread reads
    // nothing from the dialog.
    AppSettings settings;
    GetSettings(&settings);
    // The thread keeps its own copies: it never touches the dialog, which may close first; its result
    // reaches the dialog only while the dialog is open.
    StartBackgroundThread(kIdleThreadPriority,
                          [link = link(), page = m_strPageUrl.toStdString(), host = settings.videoHost,
                           ytDlp = FindYtDlp(settings.ytDlpPath), this] {
                              char url[kDownloadUrlSize] = {};
                              FetchFailure why = FetchFailure::None;
                              const bool ok = FetchVideoDownloadUrl(page, url, host, &why) == 1;
                              // Only a page without a usable marker falls back to yt-dlp, and only
                              // when a yt-dlp program was found. Every other failure goes to the
                              // message below.
                              if (!ok && why == FetchFailure::NoUsableMarker && !ytDlp.empty()) {
                                  fetchWithYtDlp(link, ytDlp, page);
                                  return;
                              }
                              // url is captured by reference. That holds only because send waits
                              // until the lambda has run.
                              link->send([this, ok, why, &url] {
                                  if (ok) {
                                      // The whole buffer is copied into the member before
                                      // AddDownload is given a pointer to it.
                                      std::memcpy(m_szDownloadUrl, url, sizeof m_szDownloadUrl);
                                      AddDownload(m_szDownloadUrl, kIdleThreadPriority);
                                      return;
                                  }
                                  failAndClose(why == FetchFailure::PageNotRead
                                                   ? QString("Invaild Youtube url!\nThe page could not be read.")
                                                   : QString("Invaild Youtube url!"));
                              });
                          });
}

void CYTDLDlg::fetchWithYtDlp(const std::shared_ptr<WindowLink>& link, const std::string& program,
                              const std::string& page)
{
    std::shared_ptr<YtDlpJob> job;
    // The job is created on the GUI thread and stored in m_ytDlp, so done() and the destructor can
    // cancel it. If send fails because the dialog has closed, yt-dlp never starts.
    if (!link->send([&] {
            job = std::make_shared<YtDlpJob>(program, page, m_strFolder.toStdString(),
                                             "YoutubeFlash_" + std::to_string(m_nFileNumber));
            m_ytDlp = job;
        }))
        return;
    const YtDlpJob::Result result =
        job->run([&](int percent) { link->post([this, percent] { m_progress->setValue(percent); }); });
    if (result.ok) {
        const bool taken = link->send([&] {
            m_strFolder = QString::fromStdString(result.file);
            m_bFinished = 1;
            close();
        });
        // Closed at the last moment: the fetch was abandoned, so its file goes.
        if (!taken)
            ::unlink(result.file.c_str());
        return;
    }
    // A cancelled job means the dialog was closed on purpose, so no message is shown.
    if (job->cancelled())
        return;
    link->send([&] { failAndClose("Invaild Youtube url!\n" + QString::fromStdString(result.lastError)); });
}

void CYTDLDlg::failAndClose(const QString& why)
{
    m_failure = why;
    // When the caller reports failures itself, no message box is shown, but m_failure still holds
    // the text.
    if (!m_callerReports)
        MessageBox::show(this, "Info", why, QMessageBox::NoIcon);
    close();
}

void CYTDLDlg::OnDownloadError(const std::string&)
{
    // The dialog stays open where the bar stopped; it says so, and the caller reports it on close.
    m_failure = "The download of the video failed.";
    m_status->setText(m_failure);
    m_status->show();
    m_cancel->setText("Close");
}

void CYTDLDlg::changeEvent(QEvent* event)
{
    // The dialog has no use for a larger window: a request to maximise is undone.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized))
        setWindowState(windowState() & ~Qt::WindowMaximized);
    CDownloadWndBase::changeEvent(event);
}

DownloadTask* CYTDLDlg::findTask(const std::string& address)
{
    for (auto& task : m_tasks)
        if (task->address == address)
            return task.get();
    return nullptr;
}

int CYTDLDlg::OnCheckTime(const std::string& address, const std::string&)
{
    // Every download is registered under its address and allowed to go on; the Last-Modified value
    // is ignored.
    auto task = std::make_unique<DownloadTask>();
    task->address = address;
    task->status = "Downloading";
    task->startTime = task->lastTime = tickCount();
    m_tasks.push_back(std::move(task));
    return 1;
}

void CYTDLDlg::OnDownloadProgress(const std::string& address, int32_t done, int32_t total)
{
    DownloadTask* task = findTask(address);
    if (!task)
        return;
    // step is the number of bytes since the last report, and interval the milliseconds since then.
    // Going from 8192 to 16384 bytes, for example, gives a step of 8192.
    task->step = done - task->done;
    task->interval = static_cast<int32_t>(tickCount() - task->lastTime);
    task->done = done;
    task->total = total;
    task->lastTime = tickCount();
    m_progress->setValue(Percent(task->done, task->total));
}

void CYTDLDlg::OnDownloadFinished(const std::string& address, const char* data, int32_t size)
{
    DownloadTask* task = findTask(address);
    // A download from an unknown address, or a negative size, is ignored and the dialog stays
    // open.
    if (!task || size < 0)
        return;
    task->total = task->done = size;
    task->status = "Finished";
    task->lastTime = tickCount();
    // The worker's data already ends in the 8 zero bytes the task's copy keeps.
    task->data.assign(data, data + static_cast<size_t>(size) + 8);

    // The path is built from the folder before m_strFolder is replaced by that path.
    const QString path = m_strFolder + QString("/YoutubeFlash_%1").arg(m_nFileNumber);
    // If saving fails, the dialog stays open behind the error message.
    if (!saveFile(path, *task))
        return;
    m_strFolder = path;
    m_bFinished = 1;
    close();
}

bool CYTDLDlg::saveFile(const QString& path, const DownloadTask& task)
{
    // Writes only the downloaded bytes, leaving out the 8 trailing zero bytes. A nonzero result is
    // an error number for strerror.
    const int error = WriteWholeFile(path.toStdString(), task.data.data(), task.data.size() - 8);
    if (!error)
        return true;
    // m_failure gets the one-line form of the text, and the message box shows it on two lines.
    m_failure = QString("The video could not be saved as %1: %2.").arg(path, QString::fromLocal8Bit(std::strerror(error)));
    MessageBox::critical(
        this, "Error",
        QString("The video could not be saved as %1:\n%2.").arg(path, QString::fromLocal8Bit(std::strerror(error))));
    return false;
}
