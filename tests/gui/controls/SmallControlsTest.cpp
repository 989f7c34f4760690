// The icon button and the link label.

#include "app/AppFolder.h"
#include "controls/CIconButton.h"
#include "controls/CLinkLabel.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class SmallControlsTest : public QObject
{
    Q_OBJECT
private slots:
    void iconButtonLoadsSvgAndNamesItself();
    void linkLabelEmitsItsAddressAndTurnsVisited();
};

void SmallControlsTest::iconButtonLoadsSvgAndNamesItself()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The same temporary folder serves as both app folders; the icon is written to its icons
    // subfolder, where SetUp finds the bare file name.
    const QString folder = dir.path() + '/';
    SetAppFolders(folder.toStdString(), folder.toStdString());
    QVERIFY(QDir(folder).mkpath("icons"));
    QFile svg(folder + "icons/sample.svg");
    QVERIFY(svg.open(QIODevice::WriteOnly));
    // A solid red 16-pixel square, so the rendered icon's centre pixel must be pure red.
    svg.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect width="16" height="16" fill="#f00"/></svg>)");
    svg.close();

    CIconButton button;
    // The second argument becomes both tooltip and accessible name.
    QVERIFY(button.SetUp("sample.svg", "Add File"));
    QCOMPARE(button.toolTip(), QStringLiteral("Add File"));
    QCOMPARE(button.accessibleName(), QStringLiteral("Add File"));
    const QImage image = button.icon().pixmap(16, 16).toImage();
    QVERIFY(!image.isNull());
    QCOMPARE(image.pixelColor(8, 8), QColor(255, 0, 0));

    // A file that does not exist makes the call fail and leaves the button without an icon.
    QVERIFY(!button.SetIconFile("missing.svg"));
    QVERIFY(button.icon().isNull());
}

void SmallControlsTest::linkLabelEmitsItsAddressAndTurnsVisited()
{
    CLinkLabel label("Home page", "https://example.org/");
    // The first colour is for an unvisited link, the second for a visited one.
    label.SetColours(QColor(0, 0, 255), QColor(128, 0, 128));
    label.resize(120, 20);
    label.show();
    QSignalSpy spy(&label, &CLinkLabel::clicked);
    QCOMPARE(label.palette().color(QPalette::WindowText), QColor(0, 0, 255));

    // A left click emits clicked with the address and switches the text colour to the visited one.
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toString(), QStringLiteral("https://example.org/"));
    QVERIFY(label.IsVisited());
    QCOMPARE(label.palette().color(QPalette::WindowText), QColor(128, 0, 128));

    label.setFocus();
    // Return with focus emits clicked again, even though the link is already visited.
    QTest::keyClick(&label, Qt::Key_Return);
    QCOMPARE(spy.count(), 2);
    // A right click opens nothing.
    QTest::mouseClick(&label, Qt::RightButton, {}, QPoint(5, 5));
    QCOMPARE(spy.count(), 2);
}

QTEST_MAIN(SmallControlsTest)
#include "SmallControlsTest.moc"
