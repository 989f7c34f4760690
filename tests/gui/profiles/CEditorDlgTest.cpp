// The profile editor driven as a user would: combos chosen through their pop-ups, buttons clicked,
// Enter/Esc pressed, the trackbar moved.

#include "profiles/CEditorDlg.h"
#include "profiles/EditorResult.h"
#include "app/MessageBox.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QtTest>

namespace {

// Finds the format by its title, then the profile row by its name in that format, and returns a
// reference into the table from OutputFormats(). If either lookup gives a negative index, qFatal
// stops the whole test run, so a misspelt title or name in a test never turns into a quiet
// comparison against the wrong row.
const OutputProfile& rowOf(const QString& title, const QString& name)
{
    const int fmt = FindFormatByTitle(title.toStdString());
    const OutputFormat& format = OutputFormats()[fmt];
    const int row = FindRowByName(format, name.toStdString());
    if (fmt < 0 || row < 0)
        qFatal("no row %s / %s", qPrintable(title), qPrintable(name));
    return format.rows[row];
}

// Builds the editor on the format id for `title` and that format's row `name`, then shows it,
// because the visibility checks, focus and key clicks in the tests need a shown widget. Returning
// a unique_ptr means that assigning a new dialog to the same variable destroys the previous one.
std::unique_ptr<CEditorDlg> openOn(const QString& title, const QString& name)
{
    auto dlg = std::make_unique<CEditorDlg>(EditorFormatId(title.toStdString()), rowOf(title, name));
    dlg->show();
    return dlg;
}

// Controls are found by their objectName, which here is a numeric id such as "1011". A missing
// combo is fatal rather than a QVERIFY failure, because QVERIFY would only return from this helper
// and the caller would then dereference null.
QComboBox* combo(CEditorDlg& dlg, const char* id)
{
    auto* c = dlg.findChild<QComboBox*>(QString::fromLatin1(id));
    if (!c)
        qFatal("no combo %s", id);
    return c;
}

// Same lookup as combo() for any widget type. findChild<T*> also filters by type, so an id that
// exists with another class fails here too.
template <typename T = QWidget>
T* control(CEditorDlg& dlg, const char* id)
{
    auto* w = dlg.findChild<T*>(QString::fromLatin1(id));
    if (!w)
        qFatal("no control %s", id);
    return w;
}

// Chooses `text` the way a user does: open the pop-up, move to the entry, press Enter.
void choose(QComboBox* box, const QString& text)
{
    const int index = box->findText(text);
    // QVERIFY2 inside a void helper records the failure and returns from choose() only; the
    // calling test keeps running with the combo unchanged.
    QVERIFY2(index >= 0, qPrintable(text));
    box->showPopup();
    QAbstractItemView* view = box->view();
    // Only the pop-up's view gets the new current index. The box itself changes when Return is
    // handled, so its user-choice handling runs, as it would for a real user, rather than a
    // programmatic setCurrentIndex on the box.
    view->setCurrentIndex(box->model()->index(index, 0));
    QTest::keyClick(view, Qt::Key_Return);
    // Waits, retrying up to QtTest's default timeout, until the pop-up has closed, so the next
    // step sees the settled selection.
    QTRY_VERIFY(!view->isVisible());
    QCOMPARE(box->currentText(), text);
}

// Item texts in list order, so a whole list can be compared in one QCOMPARE.
QStringList entries(QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// Converts the std::string lists exposed by the profile code so they can be compared with a
// combo's entries.
QStringList toQt(const std::vector<std::string>& list)
{
    QStringList out;
    for (const auto& s : list)
        out << QString::fromStdString(s);
    return out;
}

} // namespace

// QtTest runs each private slot as a test; a slot ending in _data supplies the rows for the slot
// of the same name without the suffix.
class CEditorDlgTest : public QObject
{
    Q_OBJECT
private slots:
    void opensWithEveryControlShowingTheProfile();
    void valueOutsideItsListShowsNothingAndCollectsEmpty_data();
    void valueOutsideItsListShowsNothingAndCollectsEmpty();
    void amrNbRuleRunsOnlyWhenTheAudioCodecIsChosen();
    void videoCodecChoice_data();
    void videoCodecChoice();
    void closeCollectsEnterKeepsLastSaveEscCancels();
    void saveReloadCloseKeepsTheOpeningValuesAsSaved();
    void volumeLabelFollowsOnlyTheMouseRelease_data();
    void volumeLabelFollowsOnlyTheMouseRelease();
    void editAppliesTheResultToTheMainWindowState();
    void fitToSizeBesideTheBitrate();
};

void CEditorDlgTest::opensWithEveryControlShowingTheProfile()
{
    // XVID Video is opened so that every combo has a value from its own list; the test on values
    // outside a list covers the other case.
    auto dlg = openOn("To AVI/DIVX/XVID", "XVID Video");
    QCOMPARE(dlg->windowTitle(), QStringLiteral("Media Profile Editor"));
    QCOMPARE(control<QLabel>(*dlg, "1025")->text(), QStringLiteral("XVID Video Profile:"));
    QCOMPARE(entries(combo(*dlg, "1011")), (QStringList{"xvid", "divx", "msmpeg4", "h264"}));
    QCOMPARE(entries(combo(*dlg, "1012")), (QStringList{"mp3", "mp2", "pcm_s16le", "pcm_s16be", "pcm_alaw"}));
    QCOMPARE(entries(combo(*dlg, "1013")), toQt(FrameRateList()));
    QCOMPARE(entries(combo(*dlg, "1024")), toQt(VideoBitrateList()));
    QCOMPARE(entries(combo(*dlg, "1056")), toQt(FrameSizeList()));
    QCOMPARE(entries(combo(*dlg, "1094")), toQt(AspectList()));
    QCOMPARE(entries(combo(*dlg, "1014")), (QStringList{"Mono", "Stereo"}));
    QCOMPARE(entries(combo(*dlg, "1019")), toQt(AudioBitrateList()));
    QCOMPARE(entries(combo(*dlg, "1020")), toQt(SampleRateList()));

    // Pairs of combo id and the text that combo must show for the XVID Video row.
    const std::pair<const char*, const char*> shown[] = {{"1011", "xvid"}, {"1013", "29.97"}, {"1024", "1150"},
                                                         {"1056", "320x240"}, {"1094", "4:3"}, {"1012", "mp3"},
                                                         {"1014", "Stereo"}, {"1019", "192"}, {"1020", "44100"}};
    for (const auto& [id, text] : shown)
        QCOMPARE(combo(*dlg, id)->currentText(), QString::fromLatin1(text));
    // The trackbar runs from 0 to 768, and 256 is shown as "Vol:100%", so 768 is 300 %.
    QCOMPARE(control<QSlider>(*dlg, "1095")->maximum(), 768);
    QCOMPARE(control<QSlider>(*dlg, "1095")->value(), 256);
    QCOMPARE(control<QLabel>(*dlg, "1073")->text(), QStringLiteral("Vol:100%"));
    for (const char* id : {"1021", "1022", "1023"})
        QVERIFY(control<QPushButton>(*dlg, id)->isVisible());
    QCOMPARE(control<QPushButton>(*dlg, "1021")->text(), QStringLiteral("Save"));

    // Close without touching anything gives back the same profile.
    QTest::mouseClick(control<QPushButton>(*dlg, "1022"), Qt::LeftButton);
    // Close accepts the dialog, and the collected profile must equal the table row field for
    // field.
    QCOMPARE(dlg->result(), int(QDialog::Accepted));
    QVERIFY(dlg->GetEditedProfile() == rowOf("To AVI/DIVX/XVID", "XVID Video"));
}

void CEditorDlgTest::valueOutsideItsListShowsNothingAndCollectsEmpty_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("id");
    // Each row names a profile whose stored value is not in the list of the named combo: bit rate
    // 1800 for 1024, and size 480x320 for 1056.
    QTest::newRow("iPod Video2 bit rate 1800") << "iPod Video2(Good Quality)" << QByteArray("1024");
    QTest::newRow("iPod touch size 480x320") << "iPod touch(Good Quality)" << QByteArray("1056");
}

void CEditorDlgTest::valueOutsideItsListShowsNothingAndCollectsEmpty()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, id);
    auto dlg = openOn("To iPod/iPhone/AppleTV", name);
    // A value missing from the list leaves the combo with no current item rather than choosing the
    // nearest entry.
    QCOMPARE(combo(*dlg, id.constData())->currentIndex(), -1);
    QTest::mouseClick(control<QPushButton>(*dlg, "1022"), Qt::LeftButton);
    const OutputProfile& edited = dlg->GetEditedProfile();
    // Collecting from a combo with no current item gives an empty string; `id` chooses which field
    // is checked.
    QCOMPARE(QString::fromStdString(id == "1024" ? edited.videoBitrate : edited.frameSize), QString());
    // Only the unmatched field empties; the name and variant still come from the opened row.
    QCOMPARE(QString::fromStdString(edited.name), name);
    QCOMPARE(edited.variant, rowOf("To iPod/iPhone/AppleTV", name).variant);
}

void CEditorDlgTest::amrNbRuleRunsOnlyWhenTheAudioCodecIsChosen()
{
    auto dlg = openOn("To BlackBerry/3GP/Mobile", "3GP(h263/aac)");
    QComboBox* channels = combo(*dlg, "1014");
    QComboBox* bitrate = combo(*dlg, "1019");
    QComboBox* rate = combo(*dlg, "1020");
    // Choosing amr_nb through the pop-up forces Mono, 12.2 and 8000 and disables the three audio
    // combos.
    choose(combo(*dlg, "1012"), "amr_nb");
    QCOMPARE(channels->currentText(), QStringLiteral("Mono"));
    QCOMPARE(bitrate->currentText(), QStringLiteral("12.2"));
    QCOMPARE(rate->currentText(), QStringLiteral("8000"));
    QVERIFY(!channels->isEnabled() && !bitrate->isEnabled() && !rate->isEnabled());

    // Choosing another codec enables the combos again but does not restore the values that amr_nb
    // forced.
    choose(combo(*dlg, "1012"), "mp3");
    QVERIFY(channels->isEnabled() && bitrate->isEnabled() && rate->isEnabled());
    QCOMPARE(bitrate->currentText(), QStringLiteral("12.2")); // selections stay

    // Shown from the table, amr_nb leaves the lists enabled; choosing it again disables them.
    auto amr = openOn("To BlackBerry/3GP/Mobile", "3GP(h263/amr)");
    QCOMPARE(combo(*amr, "1012")->currentText(), QStringLiteral("amr_nb"));
    QVERIFY(combo(*amr, "1014")->isEnabled() && combo(*amr, "1019")->isEnabled() && combo(*amr, "1020")->isEnabled());
    choose(combo(*amr, "1012"), "amr_nb");
    QVERIFY(!combo(*amr, "1014")->isEnabled() && !combo(*amr, "1019")->isEnabled());

    // The second audio codec of another format is no reason to lock anything.
    auto avi = openOn("To AVI/DIVX/XVID", "DIVX Video");
    choose(combo(*avi, "1012"), "mp2");
    QVERIFY(combo(*avi, "1014")->isEnabled() && combo(*avi, "1019")->isEnabled() && combo(*avi, "1020")->isEnabled());
    // The bit rate keeps the 192 of the opened DIVX row, so choosing mp2 changed no value.
    QCOMPARE(combo(*avi, "1019")->currentText(), QStringLiteral("192"));
}

void CEditorDlgTest::videoCodecChoice_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");
    // Codecs are chosen one after the other through the pop-up; the expected variant, caption and
    // frame size are those after the last choice.
    QTest::addColumn<QStringList>("codecs"); // chosen in this order
    QTest::addColumn<QString>("shownName");  // caption after the choices
    QTest::addColumn<int>("variant");
    QTest::addColumn<QString>("frameSize");

    // Some rows expect the choice to load another table row, so the caption and frame size change;
    // others expect only the variant to change, with caption and size left as opened.
    QTest::newRow("WMV: wmv2 loads the Zune row") << "To WMV/ASF/ASX" << "ASF Video" << QStringList{"wmv2"} << "Zune" << 2
                                                << "208x160";
    QTest::newRow("WMV: msmpeg4v2 loads ASF Video") << "To WMV/ASF/ASX" << "WMV Video" << QStringList{"msmpeg4v2"}
                                                    << "ASF Video" << 4 << "320x240";
    QTest::newRow("WMV: msmpeg4 only sets variant 3") << "To WMV/ASF/ASX" << "WMV Video" << QStringList{"msmpeg4"}
                                                      << "WMV Video" << 3 << "320x240";
    QTest::newRow("Zune: wmv1 only sets variant 1") << "To Zune/Xbox360/Zen/iPaq/PDA" << "Xbox 360"
                                                    << QStringList{"wmv1"} << "Xbox 360" << 1 << "1920x1080";
    QTest::newRow("AVI: h264 loads H264/AVC Video") << "To AVI/DIVX/XVID" << "iAudio X5" << QStringList{"h264"}
                                                    << "H264/AVC Video" << -1 << "Original";
    QTest::newRow("DVD: a target loads its row") << "To DVD/SVCD/VCD/MPEG" << "PAL DVD Video"
                                                 << QStringList{"ntsc-vcd"} << "NTSC VCD Video" << 2 << "352x288";
    QTest::newRow("MP4: h264 sets variant 6") << "To MP4" << "Epson P2000/P4000" << QStringList{"h264"}
                                              << "Epson P2000/P4000" << 6 << "640x480";
    // Two choices in a row: divx first loads the Best Quality row (caption and 352x288), then xvid
    // only sets variant 0 on it.
    QTest::newRow("MOV: divx loads Best Quality, then xvid sets 0")
        << "To MOV/QT" << "Quick Time(HD Quality)" << QStringList{"divx", "xvid"} << "Quick Time(Best Quality)" << 0
        << "352x288";
    QTest::newRow("3GP: mpeg4 loads 3GP(mpeg4/aac)") << "To BlackBerry/3GP/Mobile" << "3GP(h263/aac)"
                                                     << QStringList{"mpeg4"} << "3GP(mpeg4/aac)" << 0 << "176x144";
    QTest::newRow("WII: flv changes nothing") << "To WII" << "AVI Video" << QStringList{"flv"} << "AVI Video" << 2
                                              << "848x480";
    QTest::newRow("iPod variant 8: h264 gives 9") << "To iPod/iPhone/AppleTV" << "iPod Classic(Excelent Quality)"
                                                  << QStringList{"h264"} << "iPod Classic(Excelent Quality)" << 9
                                                  << "320x240";
    // Choosing h264 alone gives 9; going on to mpeg4 gives 7. The row name states that both are
    // worked out from the opening variant 8, not from the 9 left by h264.
    QTest::newRow("iPod variant 8: h264 then mpeg4 gives 7, both from 8")
        << "To iPod/iPhone/AppleTV" << "iPod Classic(Excelent Quality)" << QStringList{"h264", "mpeg4"}
        << "iPod Classic(Excelent Quality)" << 7 << "320x240";
    // The variant after both choices is 3, the value h264 gives; mpeg4's 5 is only passed through.
    QTest::newRow("PSP variant 4: mpeg4 gives 5, h264 gives 3")
        << "To PSP/PS3" << "PSP(Firmware3.3+ Good)" << QStringList{"mpeg4", "h264"} << "PSP(Firmware3.3+ Good)" << 3
        << "720x480";
}

void CEditorDlgTest::videoCodecChoice()
{
    QFETCH(QString, title);
    QFETCH(QString, name);
    QFETCH(QStringList, codecs);
    QFETCH(QString, shownName);
    QFETCH(int, variant);
    QFETCH(QString, frameSize);

    auto dlg = openOn(title, name);
    for (const QString& codec : codecs)
        choose(combo(*dlg, "1011"), codec);
    // GetCurrentVariant reads the dialog's working variant, which changes with each choice, while
    // GetEditedProfile is filled only by collecting.
    QCOMPARE(dlg->GetCurrentVariant(), variant);
    QCOMPARE(control<QLabel>(*dlg, "1025")->text(), shownName + " Profile:");
    QCOMPARE(combo(*dlg, "1056")->currentText(), frameSize);
    QCOMPARE(combo(*dlg, "1011")->currentText(), codecs.last());
    // The edited profile changes only when collected.
    QVERIFY(dlg->GetEditedProfile() == rowOf(title, name));

    // Close collects the controls, so the name, variant, codec and frame size now follow the
    // choices.
    QTest::mouseClick(control<QPushButton>(*dlg, "1022"), Qt::LeftButton);
    const OutputProfile& edited = dlg->GetEditedProfile();
    QCOMPARE(QString::fromStdString(edited.name), shownName);
    QCOMPARE(edited.variant, variant);
    QCOMPARE(QString::fromStdString(edited.videoCodec), codecs.last());
    QCOMPARE(QString::fromStdString(edited.frameSize), frameSize);
}

void CEditorDlgTest::closeCollectsEnterKeepsLastSaveEscCancels()
{
    // A copy of the table row, kept for comparisons after the dialog has been replaced several
    // times.
    const OutputProfile opened = rowOf("To AVI/DIVX/XVID", "DIVX Video");

    // Close collects the controls.
    auto dlg = openOn("To AVI/DIVX/XVID", "DIVX Video");
    choose(combo(*dlg, "1013"), "25.00");
    QTest::mouseClick(control<QPushButton>(*dlg, "1022"), Qt::LeftButton);
    QCOMPARE(dlg->result(), int(QDialog::Accepted));
    QCOMPARE(dlg->GetEditedProfile().frameRate, std::string("25.00"));
    // Close without Save leaves the saved flag false, even though the edit was collected.
    QVERIFY(!dlg->GetSavedFlag());

    // Enter ends with OK but collects nothing: the profile given at opening.
    dlg = openOn("To AVI/DIVX/XVID", "DIVX Video");
    choose(combo(*dlg, "1013"), "25.00");
    // Return is sent to the focused combo, not to a button, so it reaches the dialog's default
    // handling and ends it with Accepted.
    combo(*dlg, "1013")->setFocus();
    QTest::keyClick(combo(*dlg, "1013"), Qt::Key_Return);
    QCOMPARE(dlg->result(), int(QDialog::Accepted));
    QVERIFY(!dlg->isVisible());
    // The frame rate chosen before Enter is not in the profile: Enter ended the dialog without
    // collecting.
    QVERIFY(dlg->GetEditedProfile() == opened);

    // Enter after Save: what Save collected, not later changes.
    dlg = openOn("To AVI/DIVX/XVID", "DIVX Video");
    choose(combo(*dlg, "1013"), "25.00");
    QTest::mouseClick(control<QPushButton>(*dlg, "1021"), Qt::LeftButton);
    QVERIFY(dlg->isVisible());
    QVERIFY(dlg->GetSavedFlag());
    choose(combo(*dlg, "1019"), "64");
    // Keypad Enter (Key_Enter with KeypadModifier) is sent to the trackbar, so the keypad key is
    // checked as well as Return.
    control<QSlider>(*dlg, "1095")->setFocus();
    QTest::keyClick(control<QSlider>(*dlg, "1095"), Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(dlg->result(), int(QDialog::Accepted));
    // 25.00 was collected by Save; the audio bit rate of 64 chosen afterwards is not collected, so
    // the row's 192 remains.
    QCOMPARE(dlg->GetEditedProfile().frameRate, std::string("25.00"));
    QCOMPARE(dlg->GetEditedProfile().audioBitrate, std::string("192"));

    // Enter on a focused button presses that button; the dialog stays open after Reload.
    dlg = openOn("To AVI/DIVX/XVID", "DIVX Video");
    choose(combo(*dlg, "1013"), "25.00");
    // Enter on a focused push button clicks that button; 1023 is Reload, which puts back the
    // opening frame rate 29.97 and keeps the dialog open.
    control<QPushButton>(*dlg, "1023")->setFocus();
    QTest::keyClick(control<QPushButton>(*dlg, "1023"), Qt::Key_Return);
    QVERIFY(dlg->isVisible());
    QCOMPARE(combo(*dlg, "1013")->currentText(), QStringLiteral("29.97"));

    // Esc and the close box cancel.
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    QCOMPARE(dlg->result(), int(QDialog::Rejected));
    QVERIFY(!dlg->isVisible());
    dlg = openOn("To AVI/DIVX/XVID", "DIVX Video");
    // close() returns true, meaning the close was not refused, and ends the dialog as Rejected,
    // like Esc.
    QVERIFY(dlg->close());
    QCOMPARE(dlg->result(), int(QDialog::Rejected));
}

void CEditorDlgTest::saveReloadCloseKeepsTheOpeningValuesAsSaved()
{
    const OutputProfile opened = rowOf("To iPod/iPhone/AppleTV", "iPod Classic(Excelent Quality)");
    auto dlg = openOn("To iPod/iPhone/AppleTV", "iPod Classic(Excelent Quality)");
    // From variant 8, h264 gives 9, as in the iPod rows of videoCodecChoice; the size is changed
    // as well, so Reload has two things to undo.
    choose(combo(*dlg, "1011"), "h264");
    choose(combo(*dlg, "1056"), "640x480");
    QTest::mouseClick(control<QPushButton>(*dlg, "1021"), Qt::LeftButton);
    QCOMPARE(dlg->GetEditedProfile().variant, 9);
    QCOMPARE(dlg->GetEditedProfile().frameSize, std::string("640x480"));

    // Reload restores the controls, the working variant and the edited profile to the values the
    // dialog opened with, undoing what Save collected.
    QTest::mouseClick(control<QPushButton>(*dlg, "1023"), Qt::LeftButton);
    QCOMPARE(combo(*dlg, "1056")->currentText(), QStringLiteral("320x240"));
    QCOMPARE(combo(*dlg, "1011")->currentText(), QStringLiteral("mpeg4"));
    QCOMPARE(dlg->GetCurrentVariant(), 8);
    QVERIFY(dlg->GetEditedProfile() == opened);

    // After Reload, Close collects the opening values again, yet the saved flag from the earlier
    // Save stays set.
    QTest::mouseClick(control<QPushButton>(*dlg, "1022"), Qt::LeftButton);
    QVERIFY(dlg->GetSavedFlag());
    QVERIFY(dlg->GetEditedProfile() == opened);
}

void CEditorDlgTest::volumeLabelFollowsOnlyTheMouseRelease_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("label");
    QTest::newRow("256 is 100 %") << 256 << "Vol:100%";
    QTest::newRow("768 is 300 %") << 768 << "Vol:300%";
    // The label shows position * 100 / 256 in integer arithmetic: 200 * 100 = 20000, and 20000 /
    // 256 = 78.125, shown as 78.
    QTest::newRow("200 is 78 % (integer arithmetic)") << 200 << "Vol:78%";
    QTest::newRow("0 is 0 %") << 0 << "Vol:0%";
}

void CEditorDlgTest::volumeLabelFollowsOnlyTheMouseRelease()
{
    QFETCH(int, position);
    QFETCH(QString, label);
    OutputProfile loud = rowOf("To MP4", "MPEG4 Video");
    loud.volume = 512;
    // The format id is given here as the number 5 rather than through EditorFormatId, with a copy
    // of the row whose volume was raised to 512.
    CEditorDlg dlg(5, loud);
    dlg.show();
    auto* slider = control<QSlider>(dlg, "1095");
    auto* volume = control<QLabel>(dlg, "1073");
    QCOMPARE(slider->value(), 512);
    // 512 would read 200 %, so the label is only set by the trackbar's handler, never when the
    // profile is shown.
    QCOMPARE(volume->text(), QStringLiteral("Vol:100%")); // not touched by showing a profile

    slider->setFocus();
    // A key press moves the trackbar past 512; the 20 ms wait lets any queued update run before
    // the label is checked again.
    QTest::keyClick(slider, Qt::Key_Right);
    QVERIFY(slider->value() > 512);
    QTest::qWait(20);
    QCOMPARE(volume->text(), QStringLiteral("Vol:100%"));

    // setValue moves the trackbar without a mouse, and the mouse release that follows is what
    // updates the label; QTRY_COMPARE retries until it does.
    slider->setValue(position);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, slider->rect().center());
    QTRY_COMPARE(volume->text(), label);
    QTest::mouseClick(control<QPushButton>(dlg, "1022"), Qt::LeftButton);
    // Close stores the trackbar position itself, not the percentage, as the profile's volume.
    QCOMPARE(dlg.GetEditedProfile().volume, position);
}

void CEditorDlgTest::editAppliesTheResultToTheMainWindowState()
{
    // The state is prepared as the main window would: format chosen first, then its row 1.
    ProfileState state;
    ApplyFormatChanged(state, "To WMV/ASF/ASX");
    ApplyProfileChanged(state, "To WMV/ASF/ASX", 1); // ASF Video
    const ProfileState before = state;

    // Close without Save: only the run profile takes the edit.
    auto closeAfterChoosing = [](const QString& codec, bool save) {
        QTimer::singleShot(0, [codec, save] {
            auto* dlg = qobject_cast<CEditorDlg*>(QApplication::activeModalWidget());
            QVERIFY(dlg);
            choose(combo(*dlg, "1011"), codec);
            if (save)
                QTest::mouseClick(control<QPushButton>(*dlg, "1021"), Qt::LeftButton);
            QTest::mouseClick(control<QPushButton>(*dlg, "1022"), Qt::LeftButton);
        });
    };
    int row = -1;
    closeAfterChoosing("wmv2", false);
    QVERIFY(CEditorDlg::Edit(nullptr, "To WMV/ASF/ASX", state, &row));
    // The row out-parameter is 0, the index of the Zune row that choosing wmv2 loads.
    QCOMPARE(row, 0);
    QCOMPARE(state.runProfile.name, std::string("Zune"));
    QVERIFY(state.currentProfile == before.currentProfile);
    // Without Save only runProfile takes the edit; the current profile and the stored selection
    // compare equal to the copy made before.
    QVERIFY(state.selection == before.selection);

    // Save then Close: current profile and the stored selection follow.
    closeAfterChoosing("wmv2", true);
    QVERIFY(CEditorDlg::Edit(nullptr, "To WMV/ASF/ASX", state, &row));
    QCOMPARE(state.currentProfile.name, std::string("Zune"));
    // After Save the stored selection points at the new row as well: format 9, profile 0.
    QCOMPARE(state.selection.OutFMT, 9);
    QCOMPARE(state.selection.Profile, 0);

    // Esc: nothing applied.
    const ProfileState saved = state;
    QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
    // The sentinel -7 shows that a cancelled Edit leaves the row out-parameter untouched and
    // returns false.
    row = -7;
    QVERIFY(!CEditorDlg::Edit(nullptr, "To WMV/ASF/ASX", state, &row));
    QCOMPARE(row, -7);
    QVERIFY(state.runProfile == saved.runProfile && state.currentProfile == saved.currentProfile);
}

void CEditorDlgTest::fitToSizeBesideTheBitrate()
{
    // With the auto answer on, message boxes return at once instead of blocking the test; the
    // cleared history makes the later count of three mean only the three refusals.
    MessageBox::setAutoAnswer(true);
    MessageBox::clearHistory();
    auto dlg = openOn("To AVI/DIVX/XVID", "XVID Video");
    auto* fit = control<QLineEdit>(*dlg, "fitSize");
    QVERIFY(fit->text().isEmpty());
    QVERIFY(combo(*dlg, "1024")->isEnabled());

    // 0 MB and 10 TB are refused with the reason, and the editor stays open.
    for (const char* refused : {"0", "10000000", "big"}) {
        fit->clear();
        QTest::keyClicks(fit, refused);
        // Any text in the fit field disables the bit rate combo, even text that will be refused.
        QVERIFY(!combo(*dlg, "1024")->isEnabled()); // a size replaces the bit rate
        QTest::mouseClick(control<QPushButton>(*dlg, "1022"), Qt::LeftButton);
        QVERIFY2(dlg->isVisible(), refused);
        // Each refusal adds one message whose text begins with the allowed range.
        QVERIFY(MessageBox::history().back().text.startsWith("Fit to size takes a size from 1 MB to 1000000 MB"));
    }
    fit->clear();
    QTest::keyClicks(fit, "700");
    QTest::mouseClick(control<QPushButton>(*dlg, "1022"), Qt::LeftButton);
    QCOMPARE(dlg->result(), int(QDialog::Accepted));
    QCOMPARE(dlg->GetEditedProfile().fitMegabytes, 700);
    // The accepted Close added no message, so the history still holds only the three refusals.
    QCOMPARE(MessageBox::history().size(), std::size_t(3));

    // It comes back when the editor opens on that profile, and emptying it gives the bit rate back.
    CEditorDlg again(EditorFormatId("To AVI/DIVX/XVID"), dlg->GetEditedProfile());
    again.show();
    QCOMPARE(control<QLineEdit>(again, "fitSize")->text(), QString("700"));
    QVERIFY(!combo(again, "1024")->isEnabled());
    control<QLineEdit>(again, "fitSize")->clear();
    // Emptying the field enables the bit rate again straight away, before anything is collected.
    QVERIFY(combo(again, "1024")->isEnabled());
    QTest::mouseClick(control<QPushButton>(again, "1022"), Qt::LeftButton);
    // An empty fit field is collected as 0.
    QCOMPARE(again.GetEditedProfile().fitMegabytes, 0);
    MessageBox::setAutoAnswer(false);
}

// QTEST_MAIN creates the application object and runs the slots. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(CEditorDlgTest)
#include "CEditorDlgTest.moc"
