/*
 * Builds the split dialog that picks a stretch of a media file to cut. It holds a preview area, a
 * two-thumb slider with a position read-out, player buttons, and start and end time pickers. The
 * stretch lives in startSeconds and endSeconds, and setStretch copies it to whichever of the
 * slider and the pickers did not start the change, with m_syncing muting the handlers that those
 * updates set off. Setup waits for the first show, when the length and path are known; the shared
 * PreviewPlayer is opened there, and a timer refreshes the read-out while it is open. Stop closes
 * the player, and the next seek or Play reopens it.
 */
#include "mediatools/CSplitDlg.h"

#include "app/MessageBox.h"
#include "controls/CIconButton.h"
#include "mediatools/CRangeSlider.h"
#include "mediatools/CTimePicker.h"
#include "mediatools/PreviewPlayer.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The read-out is refreshed ten times a second while the preview is open.
constexpr int kFollowIntervalMs = 100;
// Previous and Next jump this many seconds from the current position.
constexpr double kSkipSeconds = 15.0;

} // namespace

CSplitDlg::CSplitDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Split");
    setObjectName("147");
    // One builder per group, in tab order: the video area, the track, the player buttons, the times.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(createVideoArea(), 1);
    layout->addLayout(createTrack());
    layout->addLayout(createPlayerButtons());
    layout->addLayout(createTimes());
    // Stays hidden until SetCutNote gives it text.
    m_cutNote = new QLabel(this);
    m_cutNote->setObjectName("cutNote");
    m_cutNote->setWordWrap(true);
    m_cutNote->hide();
    layout->addWidget(m_cutNote);

    connect(m_slider, &CRangeSlider::rangeChanged, this, &CSplitDlg::onSliderChanged);
    connect(m_startPicker, &CTimePicker::secondsChanged, this, &CSplitDlg::onStartTyped);
    connect(m_endPicker, &CTimePicker::secondsChanged, this, &CSplitDlg::onEndTyped);
    m_follower.setInterval(kFollowIntervalMs);
    connect(&m_follower, &QTimer::timeout, this, &CSplitDlg::followPosition);
    // Gives the read-out its text before any file is known.
    showPosition(0);
}

void CSplitDlg::SetCutNote(const QString& note)
{
    m_cutNote->setText(note);
    // An empty note hides the label and clears the tooltips of the slider and both pickers; a
    // non-empty one shows in all four places.
    m_cutNote->setVisible(!note.isEmpty());
    for (QWidget* w : std::initializer_list<QWidget*>{m_slider, m_startPicker, m_endPicker})
        w->setToolTip(note);
}

QWidget* CSplitDlg::createVideoArea()
{
    m_videoArea = new QFrame(this);
    m_videoArea->setObjectName("1032");
    m_videoArea->setAccessibleName("Video preview");
    m_videoArea->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_videoArea->setMinimumSize(320, 240);
    // The dark Window colour is painted only because the frame fills its own background.
    m_videoArea->setAutoFillBackground(true);
    QPalette dark = m_videoArea->palette();
    dark.setColor(QPalette::Window, QColor(32, 32, 32));
    m_videoArea->setPalette(dark);
    // Says why there is no picture; hidden while the preview works.
    m_previewNote = new QLabel(m_videoArea);
    m_previewNote->setObjectName("previewNote");
    m_previewNote->setAlignment(Qt::AlignCenter);
    m_previewNote->setWordWrap(true);
    m_previewNote->setStyleSheet("color: white;");
    // The layout centres the note over the whole frame; OnInitDialog raises it above the video
    // widget when there is no preview.
    auto* noteLayout = new QVBoxLayout(m_videoArea);
    noteLayout->addWidget(m_previewNote);
    m_previewNote->hide();
    return m_videoArea;
}

QLayout* CSplitDlg::createTrack()
{
    auto* track = new QHBoxLayout;
    m_slider = new CRangeSlider(this);
    m_slider->setObjectName("1022");
    m_slider->setAccessibleName("Stretch to convert");
    // Fractions are cut off, so 65.9 seconds reads the same as 65.
    m_slider->SetValueText([](double seconds) { return CTimePicker::Format(static_cast<long long>(seconds)); });
    m_slider->setFixedHeight(20);
    // The stretch factor gives the slider all the spare width; the read-out keeps its own width,
    // set in OnInitDialog.
    track->addWidget(m_slider, 1);
    m_position = new QLabel(this);
    m_position->setObjectName("position");
    m_position->setAccessibleDescription("Play position");
    track->addWidget(m_position);
    return track;
}

QLayout* CSplitDlg::createPlayerButtons()
{
    auto* buttons = new QHBoxLayout;
    addButton(buttons, "1033", "split_play.svg", "Play", &CSplitDlg::OnPlay);
    addButton(buttons, "1027", "split_stop.svg", "Stop", &CSplitDlg::OnStop);
    addButton(buttons, "1035", "split_begin.svg", "Begin", &CSplitDlg::OnBegin);
    addButton(buttons, "1036", "split_previous.svg", "Previous", &CSplitDlg::OnPrevious);
    addButton(buttons, "1037", "split_next.svg", "Next", &CSplitDlg::OnNext);
    addButton(buttons, "1038", "split_end.svg", "End", &CSplitDlg::OnEnd);
    addButton(buttons, "1039", "split_mark_start.svg", "Mark start", &CSplitDlg::OnMarkStart);
    addButton(buttons, "1040", "split_mark_end.svg", "Mark end", &CSplitDlg::OnMarkEnd);
    addButton(buttons, "1041", "split_clear_mark.svg", "Clear Mark", &CSplitDlg::OnClearMark);
    // The stretch keeps the buttons packed to the left.
    buttons->addStretch(1);
    return buttons;
}

QLayout* CSplitDlg::createTimes()
{
    auto* times = new QGridLayout;
    m_startPicker = new CTimePicker(this);
    m_startPicker->setObjectName("1025");
    m_endPicker = new CTimePicker(this);
    m_endPicker->setObjectName("1026");
    auto* startLabel = new QLabel("Start Time", this);
    auto* endLabel = new QLabel("End Time", this);
    // Buddies tie each label to its picker, so focus and assistive tools link the two.
    startLabel->setBuddy(m_startPicker);
    endLabel->setBuddy(m_endPicker);
    times->addWidget(startLabel, 0, 0);
    times->addWidget(m_startPicker, 0, 1);
    times->addWidget(endLabel, 1, 0);
    times->addWidget(m_endPicker, 1, 1);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("1");
    // As the default button, OK is pressed by Enter, and it goes to accept() below, which commits
    // the pickers.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CSplitDlg::accept);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("2");
    connect(cancel, &QPushButton::clicked, this, &CSplitDlg::reject);
    auto* okCancel = new QHBoxLayout;
    okCancel->addStretch(1);
    okCancel->addWidget(ok);
    okCancel->addWidget(cancel);
    times->addLayout(okCancel, 1, 2);
    times->setColumnStretch(2, 1);
    return times;
}

CSplitDlg::~CSplitDlg()
{
    m_follower.stop();
    // Releases the shared player if this dialog still holds it.
    closePreview();
}

CIconButton* CSplitDlg::addButton(QHBoxLayout* row, const char* id, const QString& icon, const QString& tooltip,
                                  void (CSplitDlg::*handler)())
{
    auto* button = new CIconButton(this);
    button->setObjectName(id);
    button->SetUp(icon, tooltip);
    // The handler is a member pointer, so each button calls straight into this dialog.
    connect(button, &CIconButton::clicked, this, handler);
    row->addWidget(button);
    return button;
}

QWidget* CSplitDlg::videoArea() const
{
    return m_videoArea;
}

QString CSplitDlg::positionText() const
{
    return m_position->text();
}

void CSplitDlg::SetStretch(double start, double end)
{
    // Only stored: OnInitDialog applies it at the first show, after the slider's scale is set, so
    // a call made after that changes nothing on screen.
    m_presetStretch = true;
    m_presetStart = start;
    m_presetEnd = end;
}

void CSplitDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Runs setup once, at the first show, so that lengthSeconds, sourcePath and a preset stretch
    // set after construction are in place; later shows skip it.
    if (!m_initialised) {
        m_initialised = true;
        OnInitDialog();
    }
}

bool CSplitDlg::OnInitDialog()
{
    rangeMin = 0;
    // A length of 0 gives the slider an empty scale, so it ignores drags and arrow keys and only
    // the pickers set the stretch.
    rangeMax = lengthSeconds;
    // A length the probe could not read leaves typing as the way to cut, up to any time.
    const long long longest = lengthSeconds > 0 ? lengthSeconds : CTimePicker::kMaxSeconds;
    m_startPicker->SetMaximum(longest);
    m_endPicker->SetMaximum(longest);
    m_slider->SetMinMax(0, rangeMax);
    // Set before the player opens; setStretch mutes the handlers, so the slider's normalising and
    // the pickers' updates cause no seek.
    if (m_presetStretch)
        setStretch(m_presetStart, m_presetEnd, From::Elsewhere);
    else
        setStretch(0, rangeMax, From::Elsewhere);
    // Wide enough for the longest read-out, so that the slider keeps its place while it counts.
    const QString widest = CTimePicker::Format(longest == CTimePicker::kMaxSeconds ? 0 : longest);
    m_position->setMinimumWidth(m_position->fontMetrics().horizontalAdvance(widest + " / " + widest) + 4);
    if (!sourcePath.isEmpty()) {
        openPreview();
        double length = 0;
        // Whether the preview works is decided by the player reporting a length; the timeout flag
        // is read now to choose the message.
        canPreview = PreviewPlayer::Instance().GetLength(length);
        m_previewTimedOut = PreviewPlayer::Instance().OpenTimedOut();
        if (!canPreview) {
            m_previewNote->setText(previewFailure());
            m_previewNote->show();
            // Raised above the video widget, which the player lays over the same frame.
            m_previewNote->raise();
        }
        if (canPreview) {
            // Open at the stretch, so the first picture is where it begins.
            seek(startSeconds, Seek::ToTheFrame);
            m_follower.start();
        }
    }
    // Without a preview the read-out stays at zero.
    showPosition(canPreview ? startSeconds : 0);
    return true;
}

void CSplitDlg::openPreview()
{
    PreviewPlayer& player = PreviewPlayer::Instance();
    player.Open(sourcePath, m_videoArea, this);
    // The player starts at zero; callers that need another time seek after this.
    player.SetPosition(0);
    m_previewOpen = true;
}

void CSplitDlg::closePreview()
{
    m_follower.stop();
    // Safe to call again: only an open preview is closed, and the timer stops either way, so no
    // tick asks a closed player for its position.
    if (m_previewOpen)
        PreviewPlayer::Instance().Close();
    m_previewOpen = false;
}

void CSplitDlg::seek(double seconds, Seek how)
{
    // Without a preview the pickers still work; nothing is played or shown.
    if (!canPreview)
        return;
    // After Stop the player is closed; a time the user moves to brings the picture back, paused.
    if (!m_previewOpen && reopenNeeded) {
        openPreview();
        reopenNeeded = false;
        m_follower.start();
    }
    // When the preview is closed and no reopen is pending, as after OK, nothing seeks.
    if (!m_previewOpen)
        return;
    PreviewPlayer::Instance().SetPosition(seconds, how == Seek::ToTheFrame);
    // The read-out shows the requested time at once, and the timer replaces it with the player's
    // own position on its next tick.
    showPosition(seconds);
}

void CSplitDlg::showPosition(double seconds)
{
    // Negative times read as zero and fractions are cut off: 65.9 reads as 65, and -3 reads as 0.
    const long long shown = seconds > 0 ? static_cast<long long>(seconds) : 0;
    m_position->setText(CTimePicker::Format(shown) + " / " + CTimePicker::Format(std::max(lengthSeconds, 0)));
}

void CSplitDlg::setStretch(double start, double end, From from)
{
    // m_syncing makes the slider and picker handlers return at once, so the changes made here,
    // including those NormalizeValues emits, do not come back as user edits.
    m_syncing = true;
    startSeconds = start;
    endSeconds = end;
    // The widget the change came from already shows the new values, so it is not written again.
    if (from != From::Slider)
        m_slider->SetRange(start, end);
    if (from != From::Pickers) {
        m_startPicker->SetSeconds(start);
        m_endPicker->SetSeconds(end);
    }
    m_syncing = false;
}

void CSplitDlg::onSliderChanged()
{
    if (m_syncing)
        return;
    double left = 0;
    double right = 0;
    m_slider->GetRange(left, right);
    // Compared with the stored stretch rather than taken from the signal's code, so a drag pinned
    // at a limit neither re-syncs nor re-seeks.
    const bool startMoved = left != startSeconds;
    const bool endMoved = right != endSeconds;
    if (!startMoved && !endMoved)
        return;
    setStretch(left, right, From::Slider);
    // The preview shows the end that moved; when the whole stretch moved, where it now begins.
    seek(startMoved ? left : right, Seek::ToTheFrame);
}

void CSplitDlg::onStartTyped(long long seconds)
{
    if (m_syncing)
        return;
    // The slider gets the pair as typed; SetRange clamps it to the scale but does not reorder it.
    setStretch(double(seconds), endSeconds, From::Pickers);
    seek(double(seconds), Seek::ToTheFrame);
}

void CSplitDlg::onEndTyped(long long seconds)
{
    if (m_syncing)
        return;
    setStretch(startSeconds, double(seconds), From::Pickers);
    seek(double(seconds), Seek::ToTheFrame);
}

QString CSplitDlg::previewFailure() const
{
    if (m_previewTimedOut)
        return QString("The preview did not open this file within %1 seconds,please directly type start/end time "
                       "to cut video")
            .arg((CPreviewGraph::OpenTimeout() + 999) / 1000);
    return "Window Media Player can not play this media file,please directly type start/end time to cut video";
}

void CSplitDlg::OnPlay()
{
    if (!canPreview) {
        MessageBox::information(this, "Info", previewFailure());
        return;
    }
    // After Stop the player was closed, so it is opened again before playing.
    if (reopenNeeded) {
        openPreview();
        m_follower.start();
    }
    reopenNeeded = false;
    PreviewPlayer::Instance().Play();
    playing = true;
}

void CSplitDlg::OnStop()
{
    if (!playing)
        return;
    // Stop closes the player instead of pausing it; reopenNeeded lets the next seek or Play bring
    // it back.
    closePreview();
    playing = false;
    reopenNeeded = true;
    showPosition(0);
    // A complete start and end pair survives Stop; a start marked without an end is dropped.
    if (!(startMarked && endMarked)) {
        startMarked = false;
        endMarked = false;
    }
}

void CSplitDlg::OnPrevious()
{
    // The 15-second skips work only while playing.
    if (!playing)
        return;
    double position = 0;
    if (PreviewPlayer::Instance().GetPosition(position))
        seek(position - kSkipSeconds);
}

void CSplitDlg::OnNext()
{
    if (!playing)
        return;
    double position = 0;
    if (PreviewPlayer::Instance().GetPosition(position))
        seek(position + kSkipSeconds);
}

void CSplitDlg::OnBegin()
{
    // rangeMin is 0 and rangeMax is the length, both set in OnInitDialog.
    seek(rangeMin);
}

void CSplitDlg::OnEnd()
{
    seek(rangeMax);
}

void CSplitDlg::OnMarkStart()
{
    // The mark counts even when the preview is closed or the position cannot be read; then the
    // stretch stays as it was.
    startMarked = true;
    double position = 0;
    if (m_previewOpen && PreviewPlayer::Instance().GetPosition(position))
        setStretch(position, endSeconds, From::Elsewhere);
}

void CSplitDlg::OnMarkEnd()
{
    // An end can be marked only after a start.
    if (!startMarked)
        return;
    endMarked = true;
    double position = 0;
    if (m_previewOpen && PreviewPlayer::Instance().GetPosition(position))
        setStretch(startSeconds, position, From::Elsewhere);
}

void CSplitDlg::OnClearMark()
{
    startMarked = false;
    endMarked = false;
    // Goes back to the whole file, updating both the slider and the pickers.
    setStretch(0, rangeMax, From::Elsewhere);
}

void CSplitDlg::followPosition()
{
    double position = 0;
    // A position the player cannot give right now (a seek in progress) is simply skipped.
    if (PreviewPlayer::Instance().GetPosition(position))
        showPosition(position);
}

void CSplitDlg::accept()
{
    // Commit takes in text still being edited, so the values read below include it.
    m_startPicker->Commit();
    m_endPicker->Commit();
    if (playing) {
        closePreview();
        playing = false;
    }
    // The pickers' values are final, overriding whatever the slider last set.
    startSeconds = double(m_startPicker->Seconds());
    endSeconds = double(m_endPicker->Seconds());
    // QDialog::accept goes through done(), which closes the preview again; closePreview allows
    // that.
    QDialog::accept();
}

void CSplitDlg::done(int result)
{
    // Every close that passes through QDialog::done, including OK and Cancel, ends here, so the
    // timer stops and the shared player is released.
    m_follower.stop();
    playing = false;
    closePreview();
    QDialog::done(result);
}
