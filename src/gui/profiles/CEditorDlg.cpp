// The profile editor: its controls, the device fields shown from a profile and read back, the
// buttons and the keys. What only quality-based profiles have is in QualityGroup.cpp.

#include "profiles/CEditorDlg.h"

#include "app/MessageBox.h"
#include "controls/AccessibleControls.h"
#include "profiles/EditorResult.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <iterator>

namespace {

// The caption is the profile name followed by this suffix, and CollectProfile cuts the name back
// out at its first occurrence: "Phone Profile:" gives "Phone".
const char* const kProfileSuffix = " Profile:";
// OnVolumeReleased shows value*100/256, so 256 reads as 100% and this maximum as 300%.
constexpr int kMaxVolume = 768;

// Fills `combo` with `entries` and selects the first one equal to `value`; none equal: no selection.
void fillAndSelect(QComboBox* combo, const std::vector<std::string>& entries, const std::string& value)
{
    // Stays -1 when no entry matches, and setCurrentIndex(-1) then leaves the list unselected.
    // With duplicate entries, the first match wins.
    int selected = -1;
    for (size_t i = 0; i < entries.size(); ++i) {
        combo->addItem(QString::fromStdString(entries[i]));
        if (selected < 0 && entries[i] == value)
            selected = int(i);
    }
    combo->setCurrentIndex(selected);
}

// One row per combo: its label (buddy of the combo) on the left, the combo on the right.
template <std::size_t N>
void addLabelledRows(QWidget* box, QGridLayout* grid, const std::pair<const char*, QComboBox*> (&rows)[N])
{
    // Row i puts the label in column 0 and the combo in column 1. The buddy ties each label to its
    // combo, which is how the label text comes to name the list.
    for (std::size_t i = 0; i < N; ++i) {
        auto* text = new QLabel(QString::fromLatin1(rows[i].first), box);
        text->setBuddy(rows[i].second);
        grid->addWidget(text, static_cast<int>(i), 0);
        grid->addWidget(rows[i].second, static_cast<int>(i), 1);
    }
}

std::string textOf(const QComboBox* combo)
{
    // An unselected list is stored as an empty string, so a profile value that matched no entry
    // comes back empty after CollectProfile.
    return combo->currentIndex() < 0 ? std::string() : combo->currentText().toStdString();
}

} // namespace

// Controls must exist before ShowProfile fills them, so buildControls runs first.
CEditorDlg::CEditorDlg(int formatId_, const OutputProfile& profile, QWidget* parent)
    : QDialog(parent)
    , formatId(formatId_)
    , editedProfile(profile)
{
    setObjectName(QStringLiteral("142"));
    setWindowTitle(QStringLiteral("Media Profile Editor"));
    InstallAccessibleControls();
    buildControls();

    // This baseline is what Reload returns to, and its variant is what OnVideoCodecChanged
    // compares against.
    initialProfile = editedProfile;
    ShowProfile(editedProfile);
    setCaption(editedProfile.name);
}

// Cancelling leaves `state` untouched and returns false. On acceptance the editor's result is
// applied, and `comboRow`, if given, receives the row to select.
bool CEditorDlg::Edit(QWidget* parent, const std::string& formatTitle, ProfileState& state, int* comboRow)
{
    CEditorDlg dlg(EditorFormatId(formatTitle), state.currentProfile, parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // The row on show is captured before ApplyEditorResult, so it can be restored below.
    const int shownRow = state.selection.Profile;
    int row = ApplyEditorResult(state, dlg.GetEditedProfile(), dlg.GetFormatId(), dlg.GetSavedFlag());
    // A profile saved under a new name is listed from the next start on; until then the combo stays
    // on the row it was made from.
    const OutputProfile& edited = dlg.GetEditedProfile();
    // A quality-based profile whose name is not yet in this format's list keeps the combo on the
    // row it came from.
    if (edited.isModern() && FindRowByName(OutputFormats()[FormatIndexByTitleOrFirst(formatTitle)], edited.name) < 0)
        row = shownRow;
    if (comboRow)
        *comboRow = row;
    return true;
}

QComboBox* CEditorDlg::makeList(QWidget* parent, const char* id)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(id));
    // Non-editable, so a list's text is always one of its entries or nothing.
    combo->setEditable(false);
    return combo;
}

void CEditorDlg::buildControls()
{
    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("1025"));
    // Created in tab order: the device fields, the buttons, then the quality group that replaces the
    // device fields for a quality-based profile.
    m_videoGroup = buildVideoGroup();
    m_audioGroup = buildAudioGroup();
    // The two "Bitrate:" labels would give two lists the same name.
    m_videoBitrate->setAccessibleName(QStringLiteral("Video Bitrate"));
    m_audioBitrate->setAccessibleName(QStringLiteral("Audio Bitrate"));
    buildButtons();
    m_qualityGroup = buildQualityGroup();

    // All three groups share one row. ShowProfile hides either the two device groups or the
    // quality group, so only one side shows at a time.
    auto* groups = new QHBoxLayout;
    groups->addWidget(m_videoGroup);
    groups->addWidget(m_audioGroup);
    groups->addWidget(m_qualityGroup);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    buttons->addWidget(m_saveAs);
    buttons->addWidget(m_close);
    buttons->addWidget(m_reload);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_caption);
    layout->addLayout(groups);
    layout->addLayout(buttons);

    connect(m_save, &QPushButton::clicked, this, &CEditorDlg::OnSave);
    connect(m_close, &QPushButton::clicked, this, &CEditorDlg::OnClose);
    connect(m_reload, &QPushButton::clicked, this, &CEditorDlg::OnReload);
    connect(m_saveAs, &QPushButton::clicked, this, &CEditorDlg::OnSaveAs);
    // activated: only the user's choices count, and choosing the same entry again counts too.
    connect(m_videoCodec, &QComboBox::activated, this, &CEditorDlg::OnVideoCodecChanged);
    connect(m_audioCodec, &QComboBox::activated, this, &CEditorDlg::OnAudioCodecChanged);
}

QGroupBox* CEditorDlg::buildVideoGroup()
{
    auto* video = new QGroupBox(QStringLiteral("Video Format"), this);
    auto* videoGrid = new QGridLayout(video);
    m_videoCodec = makeList(video, "1011");
    m_frameRate = makeList(video, "1013");
    m_videoBitrate = makeList(video, "1024");
    m_frameSize = makeList(video, "1056");
    m_aspect = makeList(video, "1094");
    const std::pair<const char*, QComboBox*> videoRows[] = {{" Video Codec:", m_videoCodec},
                                                            {" Frame Rate:", m_frameRate},
                                                            {" Bitrate:", m_videoBitrate},
                                                            {" Width/Height:", m_frameSize},
                                                            {" Aspect:", m_aspect}};
    addLabelledRows(video, videoGrid, videoRows);
    // Beside the bit rate: a size in MB for each file instead of a rate.
    m_fitSize = new QLineEdit(video);
    m_fitSize->setObjectName(QStringLiteral("fitSize"));
    m_fitSize->setPlaceholderText(QStringLiteral("off"));
    m_fitSize->setMaxLength(8);
    m_fitSize->setAccessibleName(QStringLiteral("Fit to size in MB"));
    m_fitSize->setToolTip(QStringLiteral("Each file's video bit rate is worked out to make its output this many MB "
                                         "(two passes where the codec has them); empty: the Bitrate above"));
    auto* fitLabel = new QLabel(QStringLiteral("Fit to size (MB):"), video);
    fitLabel->setBuddy(m_fitSize);
    // Row 2 is the " Bitrate:" row of videoRows, so the field sits to the right of the bit rate
    // list.
    videoGrid->addWidget(fitLabel, 2, 2);
    videoGrid->addWidget(m_fitSize, 2, 3);
    // Any non-blank text disables the Bitrate list. ShowProfile's setText fires this too, so a
    // profile with a fit size opens with Bitrate already disabled.
    connect(m_fitSize, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_videoBitrate->setEnabled(text.trimmed().isEmpty()); });
    return video;
}

QGroupBox* CEditorDlg::buildAudioGroup()
{
    auto* audio = new QGroupBox(QStringLiteral("Audio Format"), this);
    auto* audioGrid = new QGridLayout(audio);
    m_audioCodec = makeList(audio, "1012");
    m_channels = makeList(audio, "1014");
    // The two fixed entries make index 0 mono and index 1 stereo. The profile's channels value is
    // used directly as this index and read back the same way, which is why ShowProfile never
    // clears this list.
    m_channels->addItems({QStringLiteral("Mono"), QStringLiteral("Stereo")});
    m_audioBitrate = makeList(audio, "1019");
    m_sampleRate = makeList(audio, "1020");
    const std::pair<const char*, QComboBox*> audioRows[] = {{"Audio Codec:", m_audioCodec},
                                                            {"Channels:", m_channels},
                                                            {"Bitrate:", m_audioBitrate},
                                                            {"Sample Rate:", m_sampleRate}};
    addLabelledRows(audio, audioGrid, audioRows);
    m_volume = new QSlider(Qt::Horizontal, audio);
    m_volume->setObjectName(QStringLiteral("1095"));
    m_volume->setRange(0, kMaxVolume);
    m_volume->setAccessibleName(QStringLiteral("Volume"));
    // Lets eventFilter see the slider's mouse releases.
    m_volume->installEventFilter(this);
    m_volumeLabel = new QLabel(QStringLiteral("Vol:100%"), audio);
    m_volumeLabel->setObjectName(QStringLiteral("1073"));
    // With four audio rows this is 4: the slider takes row 4 across both columns and its label
    // takes row 5.
    const int volumeRow = static_cast<int>(std::size(audioRows));
    audioGrid->addWidget(m_volume, volumeRow, 0, 1, 2);
    audioGrid->addWidget(m_volumeLabel, volumeRow + 1, 0, 1, 2);
    return audio;
}

void CEditorDlg::buildButtons()
{
    // Buttons never act as the dialog's default: Enter is the dialog's own OK, as below.
    auto makeButton = [this](const char* id, const char* text) {
        auto* button = new QPushButton(QString::fromLatin1(text), this);
        button->setObjectName(QString::fromLatin1(id));
        button->setAutoDefault(false);
        button->setDefault(false);
        return button;
    };
    m_save = makeButton("1021", "Save");
    m_close = makeButton("1022", "Close");
    m_reload = makeButton("1023", "Reload");

    // The text is set afterwards because makeButton reads Latin-1, which cannot carry the ellipsis
    // character.
    m_saveAs = makeButton("saveAs", "");
    m_saveAs->setText(QStringLiteral("Save as\u2026"));
    m_saveAs->setToolTip(QStringLiteral("Keeps these settings under a new name, listed under this format from the next "
                                        "start on"));
}

void CEditorDlg::setCaption(const std::string& name)
{
    m_caption->setText(QString::fromStdString(name) + QString::fromLatin1(kProfileSuffix));
}

void CEditorDlg::ShowProfile(const OutputProfile& p)
{
    // Each of these lists is refilled below; without clearing, every Reload or codec change would
    // append a second copy. m_channels is left out because its entries are fixed.
    for (QComboBox* combo :
         {m_videoCodec, m_audioCodec, m_videoBitrate, m_sampleRate, m_audioBitrate, m_aspect, m_frameRate, m_frameSize})
        combo->clear();

    currentVariant = p.variant;

    fillAndSelect(m_videoBitrate, VideoBitrateList(), p.videoBitrate);
    fillAndSelect(m_audioBitrate, AudioBitrateList(), p.audioBitrate);
    fillAndSelect(m_sampleRate, SampleRateList(), p.sampleRate);
    fillAndSelect(m_aspect, AspectList(), p.aspect);
    fillAndSelect(m_frameRate, FrameRateList(), p.frameRate);

    // A channels value outside the list leaves it unselected, and CollectProfile would then store
    // -1.
    m_channels->setCurrentIndex(p.channels >= 0 && p.channels < m_channels->count() ? p.channels : -1);

    m_volume->setRange(0, kMaxVolume);
    // QSlider clamps the value into the range set just above, so a stored value above 768 shows as
    // 768.
    m_volume->setValue(p.volume);

    fillAndSelect(m_frameSize, FrameSizeList(), p.frameSize);
    // Zero or less shows as empty, which is "off", and through the textChanged handler this also
    // re-enables Bitrate.
    m_fitSize->setText(p.fitMegabytes > 0 ? QString::number(p.fitMegabytes) : QString());

    // With no codec list for this format id, both codec combos stay empty after the clear above,
    // and textOf later gives empty codec names.
    if (const CodecList* codecs = FindCodecList(formatId)) {
        fillAndSelect(m_videoCodec, codecs->video, p.videoCodec);
        fillAndSelect(m_audioCodec, codecs->audio, p.audioCodec);
    }

    const bool modern = p.isModern();
    m_videoGroup->setVisible(!modern);
    m_audioGroup->setVisible(!modern);
    m_qualityGroup->setVisible(modern);
    m_saveAs->setVisible(modern);
    m_save->setToolTip(modern ? QStringLiteral("Keeps these settings until the program ends; Save as\u2026 keeps them "
                                               "for good")
                              : QString());
    if (modern)
        showQuality(p);

    setCaption(p.name);
}

void CEditorDlg::CollectProfile()
{
    if (editedProfile.isModern()) {
        // The device fields mean nothing to such a profile: they stay as they were.
        collectQuality();
        const std::string caption = m_caption->text().toStdString();
        const size_t at = caption.find(kProfileSuffix);
        // A caption without the suffix yields an empty name.
        editedProfile.name = at == std::string::npos ? std::string() : caption.substr(0, at);
        return;
    }
    // The variant comes from the last codec choice, which may differ from what ShowProfile set.
    editedProfile.variant = currentVariant;
    editedProfile.channels = m_channels->currentIndex();
    editedProfile.volume = m_volume->value();

    editedProfile.audioBitrate = textOf(m_audioBitrate);
    editedProfile.audioCodec = textOf(m_audioCodec);
    editedProfile.aspect = textOf(m_aspect);
    editedProfile.sampleRate = textOf(m_sampleRate);
    editedProfile.frameSize = textOf(m_frameSize);
    editedProfile.videoBitrate = textOf(m_videoBitrate);
    // Non-numeric text would give 0, meaning off. Both callers run fitSizeAcceptable first, so
    // only empty text or a number from 1 to 1000000 gets here: "250" gives 250.
    editedProfile.fitMegabytes = m_fitSize->text().trimmed().toInt(); // checked by fitSizeAcceptable
    editedProfile.videoCodec = textOf(m_videoCodec);
    editedProfile.frameRate = textOf(m_frameRate);

    const std::string caption = m_caption->text().toStdString();
    const size_t at = caption.find(kProfileSuffix);
    editedProfile.name = at == std::string::npos ? std::string() : caption.substr(0, at);
}

void CEditorDlg::OnSave()
{
    if (!fitSizeAcceptable())
        return;
    // Edit passes this flag to ApplyEditorResult; the dialog stays open after a Save.
    savedFlag = true;
    CollectProfile();
}

bool CEditorDlg::fitSizeAcceptable()
{
    // The fit size field belongs to the device group, which a quality-based profile hides, so it
    // is not checked.
    if (editedProfile.isModern())
        return true;
    const QString text = m_fitSize->text().trimmed();
    bool number = false;
    const long long megabytes = text.toLongLong(&number);
    // toLongLong reports failure for empty text, hence the separate isEmpty test. "12MB" is not a
    // number and gets the warning, as do 0 and 1000001.
    if (text.isEmpty() || (number && megabytes >= 1 && megabytes <= 1000000))
        return true;
    MessageBox::warning(this, QStringLiteral("Warning"),
                        QStringLiteral("Fit to size takes a size from 1 MB to 1000000 MB (1 TB), or nothing for the "
                                       "Bitrate; \"%1\" is not one.")
                            .arg(text));
    // Focus and select-all let the user type a replacement straight away.
    m_fitSize->setFocus();
    m_fitSize->selectAll();
    return false;
}

// The only button that both collects the fields and ends the dialog as Accepted.
void CEditorDlg::OnClose()
{
    if (!fitSizeAcceptable())
        return;
    CollectProfile();
    accept();
}

void CEditorDlg::OnReload()
{
    // ShowProfile only resets the controls, so the edited profile is also replaced, and a later
    // Enter returns the original.
    ShowProfile(initialProfile);
    editedProfile = initialProfile;
    currentVariant = initialProfile.variant;
}

void CEditorDlg::OnVideoCodecChanged(int index)
{
    // Index -1 means no entry; there is no codec to look up.
    if (index < 0)
        return;
    // Either a whole profile row comes back, and ShowProfile refills every list from it, or only
    // the variant changes and the other fields stay as the user set them.
    const VideoCodecChoice choice =
        EditorVideoCodecChoice(formatId, m_videoCodec->itemText(index).toStdString(), initialProfile.variant,
                               currentVariant);
    if (choice.row)
        ShowProfile(*choice.row);
    else
        currentVariant = choice.variant;
}

void CEditorDlg::OnAudioCodecChanged(int index)
{
    // Only this format id together with the second audio codec locks the three lists. Any other
    // choice re-enables them but keeps whatever they currently show.
    const bool amrNb = formatId == 9 && index == 1;
    if (amrNb) {
        // AMR-NB takes only mono, 12.2 kbit/s and 8000 Hz.
        m_channels->setCurrentIndex(0);
        m_audioBitrate->setCurrentIndex(0);
        m_sampleRate->setCurrentIndex(0);
    }
    m_channels->setEnabled(!amrNb);
    m_audioBitrate->setEnabled(!amrNb);
    m_sampleRate->setEnabled(!amrNb);
}

void CEditorDlg::OnVolumeReleased()
{
    // Integer division truncates: 300 shows "Vol:117%" and 768 shows "Vol:300%".
    m_volumeLabel->setText(QStringLiteral("Vol:%1%").arg(m_volume->value() * 100 / 256));
}

bool CEditorDlg::eventFilter(QObject* watched, QEvent* event)
{
    // The label follows the trackbar when the mouse lets go of it, not on keyboard moves.
    if (watched == m_volume && event->type() == QEvent::MouseButtonRelease) {
        // The base filter runs first and its answer is returned, so the release still reaches the
        // slider. The label update is queued to run after the slider has settled on its value.
        const bool handled = QDialog::eventFilter(watched, event);
        QMetaObject::invokeMethod(this, &CEditorDlg::OnVolumeReleased, Qt::QueuedConnection);
        return handled;
    }
    return QDialog::eventFilter(watched, event);
}

void CEditorDlg::keyPressEvent(QKeyEvent* event)
{
    // KeypadModifier is allowed so that the keypad's Enter acts like Return.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // A focused push button takes Enter as a click; anywhere else Enter is the dialog's OK,
            // which keeps what the last Save collected.
            if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
                button->click();
            } else {
                // Neither the fit size check nor CollectProfile runs on this path.
                accept();
            }
            event->accept();
            return;
        }
    }
    // Other keys fall back to QDialog, where Escape rejects the dialog.
    QDialog::keyPressEvent(event);
}
