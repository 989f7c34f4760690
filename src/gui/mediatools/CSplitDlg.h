#pragma once
// "Split": choose the stretch of one file to convert. The file plays in a small video area; until
// "Mark start" is pressed the start time follows the playback, after it the end time follows until
// "Mark end". The two-thumb slider shows the stretch; the two time pickers show it too, and what they
// hold when OK is pressed is the result (typing into them is how a file the player cannot measure is
// cut). Escape and the close box cancel. The preview is closed whenever the dialog closes.
// GUI thread only.

#include <QDialog>
#include <QString>
#include <QTimer>

class CIconButton;
class CRangeSlider;
class CTimePicker;
class QFrame;

class CSplitDlg final : public QDialog
{
    Q_OBJECT
public:
    explicit CSplitDlg(QWidget* parent = nullptr);
    ~CSplitDlg() override;

    // Set by the caller before the dialog is shown.
    int lengthSeconds = 0;
    QString sourcePath; // empty: no preview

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

    bool followerActive() const { return m_follower.isActive(); }
    QWidget* videoArea() const;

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
    void onSliderChanged(int code);
    void followPosition();

private:
    bool OnInitDialog();
    void openPreview();
    void closePreview();
    // Scale and range back to the whole file, and the times taken from it.
    void resetSlider();
    CIconButton* addButton(class QHBoxLayout* row, const char* id, const QString& icon, const QString& tooltip,
                           void (CSplitDlg::*handler)());

    QFrame* m_videoArea = nullptr;
    CRangeSlider* m_slider = nullptr;
    CTimePicker* m_startPicker = nullptr;
    CTimePicker* m_endPicker = nullptr;
    QTimer m_follower;
    bool m_initialised = false;
    bool m_previewOpen = false;
};
