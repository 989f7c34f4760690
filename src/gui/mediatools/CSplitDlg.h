#pragma once
// "Split": choose the stretch of one file to convert. The file plays in a small video area, with the
// play position shown beside the slider. The stretch is one state shown three ways: the slider's
// two thumbs, the "Start Time" and "End Time" pickers, and the preview, which seeks to a time the
// user moves. Only the user changes it: Mark start and Mark end take the play position, Clear Mark
// returns to the whole file, and the thumbs and the pickers set it directly; playing never does.
// What the pickers show when OK is pressed is the result (typing into them is how a file the player
// cannot measure is cut). Cancel, Escape and the close box change nothing. The preview is closed
// whenever the dialog closes. GUI thread only.

#include <QDialog>
#include <QString>
#include <QTimer>

// What the Split dialog says when the chosen profile copies the streams.
inline constexpr const char* kKeyframeCutNote =
    "This profile copies the streams without re-encoding: the cut starts at the nearest keyframe at or "
    "before the start mark, so the output may begin a little earlier.";

class CIconButton;
class CRangeSlider;
class CTimePicker;
class QFrame;
class QLabel;
class QLayout;

class CSplitDlg final : public QDialog
{
    Q_OBJECT
public:
    explicit CSplitDlg(QWidget* parent = nullptr);
    ~CSplitDlg() override;

    // Set by the caller before the dialog is shown.
    int lengthSeconds = 0;
    QString sourcePath; // empty: no preview
    // The stretch to open at (the row's own marks); without it the dialog opens at the whole file.
    void SetStretch(double start, double end);
    // A line under the times (and the tooltip of the stretch's controls) on how the chosen profile
    // cuts; empty: none.
    void SetCutNote(const QString& note);

    // The stretch; after OK these are the pickers' times.
    double startSeconds = 0;
    double endSeconds = 0;

    // State, readable by tests.
    double rangeMin = 0;
    double rangeMax = 0;
    bool startMarked = false;
    bool endMarked = false;
    bool playing = false;
    bool reopenNeeded = false;
    bool canPreview = false;

    // The timer that keeps the play position read-out current while the preview is open.
    bool followerActive() const { return m_follower.isActive(); }
    QWidget* videoArea() const;
    // "00:00:09 / 00:00:12": play position / length.
    QString positionText() const;

public slots:
    void OnPlay();
    void OnStop();
    void OnBegin();
    void OnEnd();
    void OnPrevious();
    void OnNext();
    void OnMarkStart();
    void OnMarkEnd();
    void OnClearMark();
    void accept() override;
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void onSliderChanged();
    void onStartTyped(long long seconds);
    void onEndTyped(long long seconds);
    void followPosition();

private:
    // The dialog's groups of controls, built in tab order.
    QWidget* createVideoArea();
    QLayout* createTrack();
    QLayout* createPlayerButtons();
    QLayout* createTimes();
    enum class From { Elsewhere, Slider, Pickers };

    bool OnInitDialog();
    void openPreview();
    void closePreview();
    // The times the user sets are shown at their very frame; skipping about goes to key frames.
    enum class Seek { ToKeyFrame, ToTheFrame };
    void seek(double seconds, Seek how = Seek::ToKeyFrame);
    // The one way the stretch changes: members, thumbs and pickers together (the side it came from
    // already shows it).
    void setStretch(double start, double end, From from);
    void showPosition(double seconds);
    // Why the preview cannot play, as Play and the video area say it.
    QString previewFailure() const;
    CIconButton* addButton(class QHBoxLayout* row, const char* id, const QString& icon, const QString& tooltip,
                           void (CSplitDlg::*handler)());

    QFrame* m_videoArea = nullptr;
    CRangeSlider* m_slider = nullptr;
    QLabel* m_position = nullptr;
    QLabel* m_previewNote = nullptr;
    QLabel* m_cutNote = nullptr;
    CTimePicker* m_startPicker = nullptr;
    CTimePicker* m_endPicker = nullptr;
    QTimer m_follower;
    bool m_initialised = false;
    bool m_previewOpen = false;
    bool m_previewTimedOut = false;
    bool m_syncing = false;
    bool m_presetStretch = false;
    double m_presetStart = 0;
    double m_presetEnd = 0;
};
