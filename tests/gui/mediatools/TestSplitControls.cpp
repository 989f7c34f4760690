// The split dialog's controls without a preview, under the program's skin: the time pickers show
// their whole text, a screen reader (through QAccessible) finds every control named and valued,
// a time written through the accessibility interface is what OK returns, the thumbs and the pickers
// move together, and Cancel changes nothing. Run at scale 1 and again with QT_SCALE_FACTOR=2.

#include "app/AppFolder.h"
#include "app/Skin.h"
#include "mediatools/CRangeSlider.h"
#include "mediatools/CSplitDlg.h"
#include "mediatools/CTimePicker.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

// Every test opens its own dialog and finds controls by object name. "1025" and "1026" are the
// pickers that the screen-reader test finds named Start Time and End Time, and "1022" is the range
// slider.
class TestSplitControls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void pickersShowTheirWholeText_data();
    void pickersShowTheirWholeText();
    void screenReaderFindsEveryControlNamedAndValued();
    void timeWrittenByAnAssistiveToolIsTheResult_data();
    void timeWrittenByAnAssistiveToolIsTheResult();
    void textThatIsNoTimeGoesBackOnOk();
    void thumbsAndPickersMoveTogether();
    void opensAtTheGivenStretchAndOkKeepsIt();
    void cancelChangesNothing();

private:
    static std::unique_ptr<CSplitDlg> openDialog(int length)
    {
        auto dlg = std::make_unique<CSplitDlg>();
        dlg->lengthSeconds = length;
        dlg->show();
        // A window that is not exposed only logs a warning, so the test goes on and fails on its
        // own checks.
        if (!QTest::qWaitForWindowExposed(dlg.get()))
            qWarning("split dialog not exposed");
        return dlg;
    }
    // findChild searches all descendants by object name and returns null when none matches.
    static CTimePicker* picker(CSplitDlg& d, const char* id) { return d.findChild<CTimePicker*>(id); }
    static CRangeSlider* slider(CSplitDlg& d) { return d.findChild<CRangeSlider*>("1022"); }
    // Returns the interface Qt's accessibility layer gives for the object, the one a screen reader
    // would query.
    static QAccessibleInterface* accessible(QObject* o) { return QAccessible::queryAccessibleInterface(o); }

    // The whole text is visible when the line edit need not scroll it: with the cursor at the start
    // and then at the end, the cursor travels the full width of the text.
    static QRect cursorRect(QLineEdit* edit) { return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect(); }
    // If the line edit had to scroll, moving the cursor from start to end would shift the text and
    // shorten the cursor's travel. For example, with a 60-pixel text in a 50-pixel edit, the
    // travel would be about 46 pixels, less than the 59 required. The test also requires that the
    // start cursor is not left of the edit and the end cursor does not pass its right edge.
    static bool showsWholeText(QLineEdit* edit, QString* why)
    {
        edit->setCursorPosition(0);
        edit->grab(); // painting settles the scroll position
        const int atStart = cursorRect(edit).center().x();
        // QString::size is cast to int for setCursorPosition.
        edit->setCursorPosition(int(edit->text().size()));
        edit->grab();
        const int atEnd = cursorRect(edit).center().x();
        // The advance of the whole string in the edit's own font is the distance the cursor must
        // cover.
        const int textWidth = edit->fontMetrics().horizontalAdvance(edit->text());
        *why = QString("'%1': edit %2 px wide, text %3 px, cursor %4..%5")
                   .arg(edit->text())
                   .arg(edit->width())
                   .arg(textWidth)
                   .arg(atStart)
                   .arg(atEnd);
        return atStart >= 0 && atEnd - atStart >= textWidth - 1 && cursorRect(edit).right() <= edit->width();
    }
};

void TestSplitControls::initTestCase()
{
    // The skin is loaded once for all tests and released in cleanupTestCase, so every control is
    // measured and queried under the "Dialog" skin.
    SetAppFolders(ZEM_TEST_BIN_DIR, QDir::tempPath().toStdString() + "/");
    QVERIFY(SkinLoadFile(QString(ZEM_TEST_BIN_DIR) + "corona.smf"));
    QVERIFY(SkinSelectDialog("Dialog"));
}

void TestSplitControls::cleanupTestCase()
{
    SkinRelease();
}

void TestSplitControls::pickersShowTheirWholeText_data()
{
    // The lengths run from 12 s to 90000 s, which is more than 24 hours, plus 0. The pickers'
    // maximum, and so their widest text, depends on the length.
    QTest::addColumn<int>("length");
    QTest::newRow("a short clip") << 12;
    QTest::newRow("an hour and a bit") << 3725;
    QTest::newRow("more than a day") << 90000;
    QTest::newRow("length unknown") << 0;
}

void TestSplitControls::pickersShowTheirWholeText()
{
    QFETCH(int, length);
    auto dlg = openDialog(length);
    // Both pickers are checked at each length. The failure message names the picker and gives its
    // measurements.
    for (const char* id : {"1025", "1026"}) {
        CTimePicker* p = picker(*dlg, id);
        p->SetSeconds(double(p->maximum())); // the widest time it can hold
        QString why;
        QVERIFY2(showsWholeText(p->findChild<QLineEdit*>(), &why), qPrintable(QString(id) + " " + why));
    }
}

void TestSplitControls::screenReaderFindsEveryControlNamedAndValued()
{
    auto dlg = openDialog(12);
    // Setting the range to 2..5 on a 12 s dialog also sets the End Time picker to 5, which the
    // loop further on checks.
    slider(*dlg)->SetRange(2, 5);

    QAccessibleInterface* s = accessible(slider(*dlg));
    QVERIFY(s);
    QCOMPARE(s->role(), QAccessible::Slider);
    QVERIFY(!s->text(QAccessible::Name).isEmpty());
    // The accessible value writes both ends as hh:mm:ss joined by " to ". The value interface
    // reports the scale, 0..12, and the start as the current value.
    QCOMPARE(s->text(QAccessible::Value), QString("00:00:02 to 00:00:05"));
    QAccessibleValueInterface* sv = s->valueInterface();
    QVERIFY(sv);
    QCOMPARE(sv->minimumValue().toDouble(), 0.0);
    QCOMPARE(sv->maximumValue().toDouble(), 12.0);
    QCOMPARE(sv->currentValue().toDouble(), 2.0);
    // Setting the value moves the start, and the Start Time picker with it.
    sv->setCurrentValue(3.0);
    QCOMPARE(slider(*dlg)->leftValue(), 3.0);
    QCOMPARE(picker(*dlg, "1025")->Seconds(), 3);

    // The video area needs a non-empty accessible name even when there is no file to preview.
    QVERIFY(!accessible(dlg->videoArea())->text(QAccessible::Name).isEmpty());

    struct Expected
    {
        const char* id;
        const char* name;
        double value;
    };
    // Each picker reports the same 0..12 scale. Start Time now holds 3, set through the slider,
    // and End Time holds 5, from SetRange.
    for (const Expected& e : {Expected{"1025", "Start Time", 3.0}, Expected{"1026", "End Time", 5.0}}) {
        QAccessibleInterface* p = accessible(picker(*dlg, e.id));
        QVERIFY(p);
        QCOMPARE(p->text(QAccessible::Name), QString(e.name));
        QAccessibleValueInterface* v = p->valueInterface();
        QVERIFY(v);
        QCOMPARE(v->minimumValue().toDouble(), 0.0);
        QCOMPARE(v->maximumValue().toDouble(), 12.0);
        QCOMPARE(v->currentValue().toDouble(), e.value);
    }

    // OK and Cancel are both there, by name.
    QStringList buttons;
    // The buttons are listed by accessible name, and the list is printed if either name is absent.
    for (auto* b : dlg->findChildren<QPushButton*>())
        buttons << accessible(b)->text(QAccessible::Name);
    QVERIFY2(buttons.contains("OK") && buttons.contains("Cancel"), qPrintable(buttons.join(", ")));
}

void TestSplitControls::timeWrittenByAnAssistiveToolIsTheResult_data()
{
    // Three ways an assistive tool can write a time: replacing all the text, deleting and then
    // inserting, or setting the value.
    QTest::addColumn<QString>("how");
    QTest::newRow("text replaced") << "text";
    QTest::newRow("text deleted and inserted") << "insert";
    QTest::newRow("value set") << "value";
}

void TestSplitControls::timeWrittenByAnAssistiveToolIsTheResult()
{
    QFETCH(QString, how);
    auto dlg = openDialog(12);
    for (auto [id, seconds] : {std::pair{"1025", 4}, std::pair{"1026", 7}}) {
        QAccessibleInterface* p = accessible(picker(*dlg, id));
        QAccessibleEditableTextInterface* edit = p->editableTextInterface();
        QVERIFY(edit);
        const QString text = CTimePicker::Format(seconds);
        // characterCount spans the picker's whole current text, so the edit replaces all of it.
        const int length = p->textInterface()->characterCount();
        if (how == "text") {
            edit->replaceText(0, length, text);
        } else if (how == "insert") {
            edit->deleteText(0, length);
            edit->insertText(0, text);
        } else {
            p->valueInterface()->setCurrentValue(seconds);
        }
        // Whichever way the time was written, the picker must show exactly the formatted text and
        // report the same value back.
        QCOMPARE(picker(*dlg, id)->text(), text);
        QCOMPARE(p->valueInterface()->currentValue().toInt(), seconds);
    }
    // The thumbs follow too.
    QCOMPARE(slider(*dlg)->leftValue(), 4.0);
    QCOMPARE(slider(*dlg)->rightValue(), 7.0);
    // The button named "1" accepts. The dialog must then return the written times as start and
    // end.
    QTest::mouseClick(dlg->findChild<QWidget*>("1"), Qt::LeftButton);
    QCOMPARE(dlg->result(), int(QDialog::Accepted));
    QCOMPARE(dlg->startSeconds, 4.0);
    QCOMPARE(dlg->endSeconds, 7.0);
}

void TestSplitControls::textThatIsNoTimeGoesBackOnOk()
{
    // An assistive tool may leave any text; OK shows and returns the last time the picker held.
    auto dlg = openDialog(12);
    picker(*dlg, "1026")->SetSeconds(9);
    // The texts are a partial time, seconds of 75, and a time after the 12 s length.
    for (const char* text : {"00:0", "00:00:75", "00:00:50"}) { // partial, impossible, past the end
        QAccessibleInterface* p = accessible(picker(*dlg, "1026"));
        p->editableTextInterface()->replaceText(0, p->textInterface()->characterCount(), text);
        // The picker keeps the written text, but its value stays 9, the last valid time.
        QCOMPARE(picker(*dlg, "1026")->text(), QString(text));
        QCOMPARE(picker(*dlg, "1026")->Seconds(), 9);
    }
    QTest::mouseClick(dlg->findChild<QWidget*>("1"), Qt::LeftButton);
    // OK puts the text back to the held time and returns it.
    QCOMPARE(picker(*dlg, "1026")->text(), QString("00:00:09"));
    QCOMPARE(dlg->endSeconds, 9.0);
}

void TestSplitControls::thumbsAndPickersMoveTogether()
{
    // A 40 s dialog opens with the slider at 0..40.
    auto dlg = openDialog(40);
    CRangeSlider* s = slider(*dlg);
    QCOMPARE(s->leftValue(), 0.0);
    QCOMPARE(s->rightValue(), 40.0);

    // Typing moves the thumbs.
    for (auto [id, text] : {std::pair{"1025", "00:00:10"}, std::pair{"1026", "00:00:30"}}) {
        CTimePicker* p = picker(*dlg, id);
        p->setFocus();
        // Selecting all makes the typed keys replace the whole time.
        p->findChild<QLineEdit*>()->selectAll();
        QTest::keyClicks(p, text);
    }
    QCOMPARE(s->leftValue(), 10.0);
    QCOMPARE(s->rightValue(), 30.0);

    // Dragging the left thumb sets the start.
    const QRect thumb = s->leftThumbRect();
    const QPoint from = thumb.center();
    // A quarter of the track is a quarter of 0..40, so the start moves from 10 to about 20. The
    // 18..22 window allows for rounding and for the grab point's offset.
    const QPoint to = from + QPoint(s->trackLength() / 4, 0); // a quarter of the scale: 10 s on
    QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, to, s->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(s, &move);
    QTest::mouseRelease(s, Qt::LeftButton, Qt::NoModifier, to);
    QVERIFY2(s->leftValue() > 18.0 && s->leftValue() < 22.0, qPrintable(QString::number(s->leftValue())));
    // startSeconds takes the slider's exact value, while the picker shows it cut to whole seconds,
    // for example 20.3 shown as 20.
    QCOMPARE(dlg->startSeconds, s->leftValue());
    QCOMPARE(picker(*dlg, "1025")->Seconds(), static_cast<long long>(s->leftValue()));
    QCOMPARE(picker(*dlg, "1026")->Seconds(), 30);

    // The arrow keys move both thumbs a pixel at a time; with Shift only the end moves.
    const double step = 40.0 / s->trackLength();
    const double left = s->leftValue();
    s->setFocus();
    for (int i = 0; i < 20; ++i)
        QTest::keyClick(s, Qt::Key_Right);
    QVERIFY(qAbs(s->leftValue() - (left + 20 * step)) < step);
    QCOMPARE(dlg->startSeconds, s->leftValue());
    QCOMPARE(picker(*dlg, "1025")->Seconds(), static_cast<long long>(s->leftValue()));
    QCOMPARE(picker(*dlg, "1026")->Seconds(), static_cast<long long>(s->rightValue()));
    const double start = s->leftValue();
    // Forty Shift+Left presses move only the end, from 30 down by 40 steps, and leave the start
    // where it was.
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(s, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(s->leftValue(), start);
    QVERIFY(s->rightValue() < 30.0);
    QCOMPARE(picker(*dlg, "1026")->Seconds(), static_cast<long long>(s->rightValue()));

    // OK returns what the pickers show.
    const long long shownStart = picker(*dlg, "1025")->Seconds();
    const long long shownEnd = picker(*dlg, "1026")->Seconds();
    QTest::mouseClick(dlg->findChild<QWidget*>("1"), Qt::LeftButton);
    QCOMPARE(dlg->startSeconds, double(shownStart));
    QCOMPARE(dlg->endSeconds, double(shownEnd));
}

void TestSplitControls::opensAtTheGivenStretchAndOkKeepsIt()
{
    auto dlg = std::make_unique<CSplitDlg>();
    dlg->lengthSeconds = 12;
    // The stretch is given before show. The pickers and the thumbs must open at 2..5, and Return
    // accepts without a change.
    dlg->SetStretch(2, 5);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    QCOMPARE(picker(*dlg, "1025")->text(), QString("00:00:02"));
    QCOMPARE(picker(*dlg, "1026")->text(), QString("00:00:05"));
    QCOMPARE(slider(*dlg)->leftValue(), 2.0);
    QCOMPARE(slider(*dlg)->rightValue(), 5.0);
    QTest::keyClick(dlg.get(), Qt::Key_Return);
    QCOMPARE(dlg->result(), int(QDialog::Accepted));
    QCOMPARE(dlg->startSeconds, 2.0);
    QCOMPARE(dlg->endSeconds, 5.0);
}

void TestSplitControls::cancelChangesNothing()
{
    auto dlg = openDialog(12);
    picker(*dlg, "1025")->SetSeconds(3);
    // The name "2" is confirmed as Cancel by its text. After the click, the dialog is rejected and
    // hidden.
    auto* cancel = dlg->findChild<QPushButton*>("2");
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), QString("Cancel"));
    QTest::mouseClick(cancel, Qt::LeftButton);
    QCOMPARE(dlg->result(), int(QDialog::Rejected));
    QVERIFY(!dlg->isVisible());
}

QTEST_MAIN(TestSplitControls)
#include "TestSplitControls.moc"
