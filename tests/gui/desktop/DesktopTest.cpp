/*
 * Checks that a skin file sets the application style sheet and that releasing it empties the sheet
 * again, and that a missing skin leaves the sheet empty. It also checks that a hyperlink failure
 * reaches the MessageBox seam as a warning and that the seam opens a real modal box when no answer
 * is queued. Last, it checks that DesktopBackend::startDetached returns 2 for a missing program or
 * an empty command and 5 for a file that exists but is not executable.
 */
#include "app/DesktopActions.h"
#include "app/MessageBox.h"
#include "app/Skin.h"

#include <QDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

class DesktopTest : public QObject
{
    Q_OBJECT
private slots:
    void skinFileStylesEveryDialog()
    {
        // ZEM_TEST_BIN_DIR is joined to the file name by literal concatenation, so it must expand
        // to a string literal.
        QVERIFY(SkinLoadFile(ZEM_TEST_BIN_DIR "corona.smf"));
        QVERIFY(SkinSelectDialog("Dialog"));
        QVERIFY(qApp->styleSheet().contains("QDialog"));
        SkinRelease();
        QVERIFY(qApp->styleSheet().isEmpty());
    }

    void missingSkinLeavesTheStandardLook()
    {
        QTemporaryDir dir;
        // A fresh temporary folder is empty, so this path never exists.
        QVERIFY(!SkinLoadFile(dir.filePath("corona.smf")));
        // With no skin loaded, selecting a dialog section fails too.
        QVERIFY(!SkinSelectDialog("Dialog"));
        QVERIFY(qApp->styleSheet().isEmpty());
    }

    void hyperlinkFailureShowsTheWarningWithTheCodeText()
    {
        MessageBox::clearHistory();
        // The answer is queued so the warning needs no user; the next test covers the case with
        // nothing queued.
        MessageBox::setNextAnswer(QMessageBox::Ok);
        ReportHyperlinkError(nullptr, 26);
        QCOMPARE(MessageBox::history().size(), size_t(1));
        QCOMPARE(MessageBox::history()[0].caption, QString("Warning"));
        QCOMPARE(MessageBox::history()[0].icon, QMessageBox::Warning);
        QCOMPARE(MessageBox::history()[0].text, QString("Unable to open hyperlink:\n\nA sharing violation occurred. "));
    }

    void messageBoxSeamShowsARealBoxWhenNoAnswerIsQueued()
    {
        MessageBox::clearHistory();
        // Answer the real modal box the way a user would, from the event loop.
        QTimer::singleShot(0, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                    box->button(QMessageBox::Ok)->click();
        });
        MessageBox::information(nullptr, "Info", "Encoding Finish!");
        QCOMPARE(MessageBox::history().back().text, QString("Encoding Finish!"));
    }

    void desktopBackendStartsOnlyRealPrograms()
    {
        DesktopBackend backend;
        QCOMPARE(backend.startDetached({"/nonexistent/browser", "http://x"}), 2);
        QCOMPARE(backend.startDetached({}), 2);
        QTemporaryDir dir;
        QFile plain(dir.filePath("notexec"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QCOMPARE(backend.startDetached({dir.filePath("notexec").toStdString()}), 5);
    }
};

QTEST_MAIN(DesktopTest)
#include "DesktopTest.moc"
