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

constexpr int kFollowIntervalMs = 100;
constexpr double kSkipSeconds = 15.0;

} // namespace

CSplitDlg::CSplitDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Split");
    setObjectName("147");
    auto* layout = new QVBoxLayout(this);

    m_videoArea = new QFrame(this);
    m_videoArea->setObjectName("1032");
    m_videoArea->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_videoArea->setMinimumSize(320, 240);
    m_videoArea->setAutoFillBackground(true);
    QPalette dark = m_videoArea->palette();
    dark.setColor(QPalette::Window, QColor(32, 32, 32));
    m_videoArea->setPalette(dark);
    layout->addWidget(m_videoArea, 1);

    m_slider = new CRangeSlider(this);
    m_slider->setObjectName("1022");
    m_slider->setFixedHeight(20);
    layout->addWidget(m_slider);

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
    buttons->addStretch(1);
    layout->addLayout(buttons);

    auto* times = new QGridLayout;
    m_startPicker = new CTimePicker(this);
    m_startPicker->setObjectName("1025");
    m_endPicker = new CTimePicker(this);
    m_endPicker->setObjectName("1026");
    auto* startLabel = new QLabel("Start Time", this);
    auto* endLabel = new QLabel("End Time", this);
    startLabel->setBuddy(m_startPicker);
    endLabel->setBuddy(m_endPicker);
    times->addWidget(startLabel, 0, 0);
    times->addWidget(m_startPicker, 0, 1);
    times->addWidget(endLabel, 1, 0);
    times->addWidget(m_endPicker, 1, 1);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("1");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CSplitDlg::accept);
    times->addWidget(ok, 1, 2);
    times->setColumnStretch(2, 1);
    layout->addLayout(times);

    connect(m_slider, &CRangeSlider::rangeChanged, this, &CSplitDlg::onSliderChanged);
    m_follower.setInterval(kFollowIntervalMs);
    connect(&m_follower, &QTimer::timeout, this, &CSplitDlg::followPosition);
}

CSplitDlg::~CSplitDlg()
{
    m_follower.stop();
    closePreview();
}

CIconButton* CSplitDlg::addButton(QHBoxLayout* row, const char* id, const QString& icon, const QString& tooltip,
                                  void (CSplitDlg::*handler)())
{
    auto* button = new CIconButton(this);
    button->setObjectName(id);
    button->SetUp(icon, tooltip);
    connect(button, &CIconButton::clicked, this, handler);
    row->addWidget(button);
    return button;
}

QWidget* CSplitDlg::videoArea() const
{
    return m_videoArea;
}

void CSplitDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_initialised) {
        m_initialised = true;
        OnInitDialog();
    }
}

bool CSplitDlg::OnInitDialog()
{
    rangeMin = 0;
    rangeMax = lengthSeconds;
    m_slider->SetMinMax(0, rangeMax);
    m_slider->SetRange(0, rangeMax);
    m_startPicker->SetSeconds(0);
    m_endPicker->SetSeconds(lengthSeconds);
    if (!sourcePath.isEmpty()) {
        openPreview();
        double length = 0;
        canPreview = PreviewPlayer::Instance().GetLength(length);
    }
    m_slider->GetRange(startSeconds, endSeconds);
    return true;
}

void CSplitDlg::openPreview()
{
    PreviewPlayer& player = PreviewPlayer::Instance();
    player.Open(sourcePath, m_videoArea, this);
    player.SetPosition(0);
    m_previewOpen = true;
}

void CSplitDlg::closePreview()
{
    if (m_previewOpen)
        PreviewPlayer::Instance().Close();
    m_previewOpen = false;
}

void CSplitDlg::resetSlider()
{
    m_slider->SetMinMax(0, rangeMax);
    m_slider->SetRange(0, rangeMax);
    m_slider->GetRange(startSeconds, endSeconds);
}

void CSplitDlg::OnPlay()
{
    if (!canPreview) {
        MessageBox::information(this, "Info",
                                "Window Media Player can not play this media file,please directly type start/end "
                                "time to cut video");
        return;
    }
    if (reopenNeeded) {
        openPreview();
        if (!startMarked)
            resetSlider();
    }
    reopenNeeded = false;
    PreviewPlayer::Instance().Play();
    playing = true;
    // One follower per dialog: starting it again only restarts its clock.
    m_follower.start();
}

void CSplitDlg::OnStop()
{
    if (!playing)
        return;
    closePreview();
    playing = false;
    reopenNeeded = true;
    m_follower.stop();
    if (!(startMarked && endMarked)) {
        startMarked = false;
        endMarked = false;
    }
}

void CSplitDlg::OnPrevious()
{
    if (!playing)
        return;
    double position = 0;
    if (PreviewPlayer::Instance().GetPosition(position))
        PreviewPlayer::Instance().SetPosition(position - kSkipSeconds);
}

void CSplitDlg::OnNext()
{
    if (!playing)
        return;
    double position = 0;
    if (PreviewPlayer::Instance().GetPosition(position))
        PreviewPlayer::Instance().SetPosition(position + kSkipSeconds);
}

void CSplitDlg::OnBegin()
{
    PreviewPlayer::Instance().SetPosition(rangeMin);
}

void CSplitDlg::OnEnd()
{
    PreviewPlayer::Instance().SetPosition(rangeMax);
}

void CSplitDlg::OnMarkStart()
{
    startMarked = true;
}

void CSplitDlg::OnMarkEnd()
{
    if (startMarked)
        endMarked = true;
}

void CSplitDlg::OnClearMark()
{
    if (startMarked && endMarked) {
        resetSlider();
        // The follower ended when both marks were set.
        if (playing)
            m_follower.start();
    } else if (startMarked) {
        endSeconds = rangeMax;
    }
    startMarked = false;
    endMarked = false;
}

void CSplitDlg::followPosition()
{
    if (startMarked && endMarked) {
        m_follower.stop();
        return;
    }
    if (!playing)
        return;
    double position = 0;
    // A position the player cannot give right now (a seek in progress) is simply skipped.
    if (!PreviewPlayer::Instance().GetPosition(position))
        return;
    if (!startMarked) {
        startSeconds = position;
        m_slider->SetRange(startSeconds, endSeconds);
        m_startPicker->SetSeconds(startSeconds);
    } else {
        endSeconds = position;
        m_slider->SetRange(startSeconds, endSeconds);
        m_endPicker->SetSeconds(endSeconds);
    }
}

void CSplitDlg::onSliderChanged(int)
{
    if (!playing)
        return;
    m_slider->GetRange(startSeconds, endSeconds);
    if (!startMarked) {
        m_startPicker->SetSeconds(startSeconds);
        PreviewPlayer::Instance().SetPosition(startSeconds);
    }
    if (!endMarked) {
        m_endPicker->SetSeconds(endSeconds);
        if (startMarked)
            PreviewPlayer::Instance().SetPosition(endSeconds);
    }
}

void CSplitDlg::accept()
{
    if (playing) {
        closePreview();
        playing = false;
    }
    startSeconds = double(m_startPicker->Seconds());
    endSeconds = double(m_endPicker->Seconds());
    QDialog::accept();
}

void CSplitDlg::done(int result)
{
    m_follower.stop();
    playing = false;
    closePreview();
    QDialog::done(result);
}
