#pragma once
// Flat tool button showing an SVG icon from the program folder's "icons/" folder. Its tooltip text is
// also its accessible name, so an icon-only button still has a name for screen readers and tests.
// GUI thread only.

#include <QIcon>
#include <QToolButton>

class CIconButton : public QToolButton
{
    Q_OBJECT
public:
    explicit CIconButton(QWidget* parent = nullptr);

    // Loads icons/<fileName> from the program folder; false (and no icon) when the file is missing.
    bool SetIconFile(const QString& fileName);
    void SetTooltipText(const QString& text);
    // Both in one call, the way buttons are set up at initialisation.
    bool SetUp(const QString& iconFileName, const QString& tooltip);

    // Folder the icons are read from (program folder + "icons/").
    static QString IconFolder();
    // icons/<fileName> from the program folder; a null icon when the file is missing.
    static QIcon ProgramIcon(const QString& fileName);
};
