// The profile editor's side of the quality-based profiles: the Quality and Speed group that stands
// in for the device fields, the line that says what the profile makes, and "Save as…", which keeps
// an edited profile under a new name. Apart from CEditorDlg.cpp because these profiles share none
// of the device fields' lists and rules.

#include "profiles/CEditorDlg.h"

#include "app/MessageBox.h"
#include "controls/AccessibleControls.h"
#include "profiles/ProfileFile.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace {

// The speeds each encoder offers, fastest last as the encoders count them.
QStringList presetsOf(const std::string& encoder)
{
    // x264 and x265 take named speeds, from ultrafast to veryslow; the other encoders take numbers
    // from 0 to `top`, so an encoder with no entry here (such as "copy") gets an empty list.
    if (encoder == "libx264" || encoder == "libx265")
        return {"ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower", "veryslow"};
    QStringList numbers;
    // For example, SVT-AV1 gives the 14 entries "0" to "13" and VP9 gives the 9 entries "0" to
    // "8".
    const int top = encoder == "libsvtav1" ? 13 : encoder == "libvpx-vp9" ? 8 : -1;
    for (int n = 0; n <= top; ++n)
        numbers << QString::number(n);
    return numbers;
}

// A copied or dropped picture has no encoder to take a CRF or a preset.
bool takesQuality(const ModernSettings& m)
{
    return m.video != "copy" && m.video != "none";
}

bool takesSoundBitrate(const ModernSettings& m)
{
    // Copied and dropped sound take no bit rate, and neither do the lossless FLAC and 16-bit PCM.
    return m.audio != "copy" && m.audio != "none" && m.audio != "flac" && m.audio != "pcm_s16le";
}

QString encoderName(const std::string& encoder)
{
    // Encoders not in this table appear under their own name (see the fallback after the loop).
    static const std::pair<const char*, const char*> kNames[] = {{"libx264", "H.264 (x264)"},
                                                                 {"libx265", "H.265 (x265)"},
                                                                 {"libsvtav1", "AV1 (SVT-AV1)"},
                                                                 {"libvpx-vp9", "VP9"},
                                                                 {"aac", "AAC"},
                                                                 {"libopus", "Opus"},
                                                                 {"libmp3lame", "MP3"},
                                                                 {"flac", "FLAC"},
                                                                 {"pcm_s16le", "16-bit PCM"}};
    for (const auto& [name, shown] : kNames)
        if (encoder == name)
            return QString::fromLatin1(shown);
    return QString::fromStdString(encoder);
}

// What the profile makes, in a line: the fields the editor does not change.
QString summaryOf(const ModernSettings& m)
{
    QString text;
    // There are three cases: copy, sound only, or a full encode. For example, libx265, a box of
    // 1920x1080, depth 10, aac and container "mp4" give "H.265 (x265), at most 1920x1080, 10-bit;
    // sound AAC, into MP4"; a boxWidth of 0 or less reads as the source's size.
    if (m.video == "copy")
        text = QStringLiteral("Picture and sound copied unchanged");
    else if (m.video == "none")
        text = QStringLiteral("Sound only, %1").arg(encoderName(m.audio));
    else
        text = QStringLiteral("%1, %2, %3-bit; sound %4")
                   .arg(encoderName(m.video))
                   .arg(m.boxWidth > 0 ? QStringLiteral("at most %1x%2").arg(m.boxWidth).arg(m.boxHeight)
                                       : QStringLiteral("the source's size"))
                   .arg(m.depth)
                   .arg(encoderName(m.audio));
    // "same" and "matroska" get words of their own; any other container name is shown in capitals.
    const QString into = m.container == "same"       ? QStringLiteral("the source's kind of file")
                         : m.container == "matroska" ? QStringLiteral("MKV")
                                                     : QString::fromStdString(m.container).toUpper();
    return text + QStringLiteral(", into ") + into;
}

std::string formatTitleOf(int formatId)
{
    // An id that matches no format gives an empty title.
    for (const OutputFormat& format : OutputFormats())
        if (format.formatId == formatId)
            return format.title;
    return {};
}

} // namespace

// Row 0 holds the summary across both columns, and rows 1 to 3 each hold a label with its control.
// Row 4 stretches so the rows stay at the top. Each label is set as the buddy of its control.
QGroupBox* CEditorDlg::buildQualityGroup()
{
    auto* box = new QGroupBox(QStringLiteral("Quality and Speed"), this);
    box->setObjectName(QStringLiteral("qualityGroup"));
    auto* grid = new QGridLayout(box);
    m_summary = new QLabel(box);
    m_summary->setObjectName(QStringLiteral("summary"));
    m_summary->setWordWrap(true);
    m_crf = new QSpinBox(box);
    m_crf->setObjectName(QStringLiteral("crf"));
    NameSpinBox(m_crf, QStringLiteral("Quality (CRF)"));
    m_crf->setToolTip(QStringLiteral("Constant quality: lower is better and larger; each step of 6 about halves "
                                     "or doubles the size"));
    m_preset = makeList(box, "preset");
    m_preset->setToolTip(QStringLiteral("The encoder's speed: slower makes smaller files of the same quality"));
    m_soundBitrate = makeList(box, "soundBitrate");
    m_soundBitrate->setToolTip(QStringLiteral("kbit/s for each audio track"));
    grid->addWidget(m_summary, 0, 0, 1, 2);
    const std::pair<const char*, QWidget*> rows[] = {
        {"Quality (CRF):", m_crf}, {"Speed (preset):", m_preset}, {"Audio bitrate:", m_soundBitrate}};
    for (int i = 0; i < 3; ++i) {
        auto* text = new QLabel(QString::fromLatin1(rows[i].first), box);
        text->setBuddy(rows[i].second);
        grid->addWidget(text, i + 1, 0);
        grid->addWidget(rows[i].second, i + 1, 1);
    }
    grid->setRowStretch(4, 1);
    return box;
}

void CEditorDlg::showQuality(const OutputProfile& p)
{
    const ModernSettings& m = p.modern;
    m_summary->setText(summaryOf(m));

    const bool quality = takesQuality(m);
    // The range is set before the value: x264 and x265 go to 51, the others to 63. Setting the
    // value first would clamp it to the range left from the profile shown before.
    m_crf->setRange(0, m.video == "libx264" || m.video == "libx265" ? 51 : 63);
    m_crf->setValue(m.crf);
    m_crf->setEnabled(quality);
    // The preset list depends on the video encoder, so it is rebuilt every time a profile is
    // shown.
    m_preset->clear();
    QStringList presets = presetsOf(m.video);
    if (!presets.contains(QString::fromStdString(m.preset)))
        presets << QString::fromStdString(m.preset); // a hand-written preset acm takes stays choosable
    // A preset that is not in the encoder's list is appended last, so it can still be selected.
    m_preset->addItems(presets);
    m_preset->setCurrentText(QString::fromStdString(m.preset));
    m_preset->setEnabled(quality);

    m_soundBitrate->clear();
    // A stored rate outside the common list is added at its end; for example, 112 comes after 320.
    // When the sound takes no bit rate, the list holds only the stored value, so the disabled
    // combo still shows it.
    QStringList rates{"64", "96", "128", "160", "192", "224", "256", "320"};
    const QString rate = QString::number(m.audioKbps);
    if (takesSoundBitrate(m) && !rates.contains(rate))
        rates << rate;
    m_soundBitrate->addItems(takesSoundBitrate(m) ? rates : QStringList{rate});
    m_soundBitrate->setCurrentText(rate);
    m_soundBitrate->setEnabled(takesSoundBitrate(m));
}

// Only fields whose controls were enabled are written back, so copied, dropped and lossless parts
// keep their stored values.
void CEditorDlg::collectQuality()
{
    ModernSettings& m = editedProfile.modern;
    if (takesQuality(m)) {
        m.crf = m_crf->value();
        m.preset = m_preset->currentText().toStdString();
    }
    if (takesSoundBitrate(m))
        m.audioKbps = m_soundBitrate->currentText().toInt();
}

void CEditorDlg::OnSaveAs()
{
    // The controls are collected first, so the saved copy has what is on screen, including values
    // not yet saved.
    CollectProfile();
    const std::string formatTitle = formatTitleOf(formatId);
    bool ok = false;
    const QString name =
        QInputDialog::getText(
            this, QStringLiteral("Save as"),
            QStringLiteral("Name of the new profile in \"%1\":").arg(QString::fromStdString(formatTitle)),
            QLineEdit::Normal, QString::fromStdString(editedProfile.name) + " (mine)", &ok)
            .trimmed();
    // Cancelling the name dialog, or entering only blanks, saves nothing.
    if (!ok || name.isEmpty())
        return;
    OutputProfile saved = editedProfile;
    saved.name = name.toStdString();
    const ModernSettings& m = saved.modern;
    // The description says what makes it different from the profile it came from.
    std::string differs;
    if (takesQuality(m))
        differs = "quality " + std::to_string(m.crf) + ", speed " + m.preset;
    if (takesSoundBitrate(m))
        differs += (differs.empty() ? "" : ", ") + std::string("sound ") + std::to_string(m.audioKbps) + " kbit/s";
    saved.description = "Your version of \"" + initialProfile.name + "\"" + (differs.empty() ? "" : ": " + differs);
    std::string error;
    // If the save fails, the error text is shown and both the edited profile and the caption stay
    // as they were.
    if (!SaveUserProfile(UserProfileFilePath(), formatTitle, saved, &error)) {
        MessageBox::warning(this, QStringLiteral("Warning"), QString::fromStdString(error));
        return;
    }
    // After a successful save the dialog keeps editing the saved profile under its new name.
    editedProfile = saved;
    setCaption(saved.name);
    MessageBox::information(this, QStringLiteral("Info"),
                            QStringLiteral("\"%1\" is saved. It is listed under \"%2\" from the next start on.")
                                .arg(name, QString::fromStdString(formatTitle)));
}
