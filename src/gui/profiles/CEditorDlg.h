#pragma once
// "Media Profile Editor": edits a copy of the main window's current profile with combos that offer
// only the value and codec lists of the profile table. Save collects the controls and marks the edit
// as saved, Close collects and ends with OK, Reload shows the profile the dialog opened with again.
// Enter ends with OK without collecting; Esc and the close box end with Cancel.
// A quality-based profile shows its quality (CRF), speed (preset) and sound bit rate instead of the
// device fields, and "Save as…" adds it under a new name to the user's profiles file (listed under
// its format from the next start on).
// Every control's objectName is its control id ("1011", ...). GUI thread only.
//
// CEditorDlg.cpp holds the controls, the device fields, the buttons and the keys; QualityGroup.cpp
// what only the quality-based profiles have (their group, summary and "Save as…").
//
// Use: CEditorDlg dlg(EditorFormatId(formatTitle), state.currentProfile, parent);
//      if (dlg.exec() == QDialog::Accepted)
//          row = ApplyEditorResult(state, dlg.GetEditedProfile(), dlg.GetFormatId(), dlg.GetSavedFlag());
// or the same in one call with Edit().

#include "profiles/ProfileTable.h"

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;

class CEditorDlg : public QDialog
{
    Q_OBJECT
public:
    CEditorDlg(int formatId, const OutputProfile& profile, QWidget* parent = nullptr);

    // Opens the editor on `state.currentProfile` for the format titled `formatTitle`; when it ends with
    // OK applies the result to `state` and stores the Profile combo row to select in `comboRow`.
    // Returns true for OK.
    static bool Edit(QWidget* parent, const std::string& formatTitle, ProfileState& state, int* comboRow);

    int GetFormatId() const { return formatId; }
    const OutputProfile& GetEditedProfile() const { return editedProfile; }
    const OutputProfile& GetInitialProfile() const { return initialProfile; }
    int GetCurrentVariant() const { return currentVariant; }
    bool GetSavedFlag() const { return savedFlag; }

    // Shows `p` in every control (the caption too); the volume label is left alone.
    void ShowProfile(const OutputProfile& p);
    // Reads the controls back into the edited profile.
    void CollectProfile();

    void OnSave();
    void OnClose();
    void OnReload();
    void OnVideoCodecChanged(int index);
    void OnAudioCodecChanged(int index);
    void OnVolumeReleased();
    // Asks for a name and saves the collected profile under it in the user's profiles file.
    void OnSaveAs();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The controls, one group at a time, in tab order.
    void buildControls();
    QGroupBox* buildVideoGroup();
    QGroupBox* buildAudioGroup();
    void buildButtons();
    QGroupBox* buildQualityGroup();
    static QComboBox* makeList(QWidget* parent, const char* id);
    void setCaption(const std::string& name);
    void showQuality(const OutputProfile& p);
    void collectQuality();

    int formatId;
    OutputProfile editedProfile;
    OutputProfile initialProfile;
    int currentVariant = 0;
    bool savedFlag = false;

    QLabel* m_caption = nullptr;
    QComboBox* m_videoCodec = nullptr;
    QComboBox* m_frameRate = nullptr;
    QComboBox* m_videoBitrate = nullptr;
    QComboBox* m_frameSize = nullptr;
    QComboBox* m_aspect = nullptr;
    QComboBox* m_audioCodec = nullptr;
    QComboBox* m_channels = nullptr;
    QComboBox* m_audioBitrate = nullptr;
    QComboBox* m_sampleRate = nullptr;
    QSlider* m_volume = nullptr;
    QLabel* m_volumeLabel = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_reload = nullptr;

    QGroupBox* m_videoGroup = nullptr;
    QGroupBox* m_audioGroup = nullptr;
    QGroupBox* m_qualityGroup = nullptr;
    QLabel* m_summary = nullptr;
    QSpinBox* m_crf = nullptr;
    // "Fit to size" in MB beside the video bit rate: empty for off. Each file's bit rate is then
    // worked out at Start from its length.
    QLineEdit* m_fitSize = nullptr;
    // The size typed in is 1 MB to 1 TB (or empty); otherwise says so and returns false.
    bool fitSizeAcceptable();
    QComboBox* m_preset = nullptr;
    QComboBox* m_soundBitrate = nullptr;
    QPushButton* m_saveAs = nullptr;
};
