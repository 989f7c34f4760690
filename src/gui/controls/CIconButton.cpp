/*
 * A flat, Tab-reachable, icon-only tool button whose icon is read from the program folder's icons/
 * subfolder and whose tooltip doubles as its accessible name; SetUp sets the tooltip first, then
 * the icon.
 */
#include "controls/CIconButton.h"

#include "app/AppFolder.h"

#include <QFileInfo>
#include <QIcon>

CIconButton::CIconButton(QWidget* parent)
    : QToolButton(parent)
{
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setFocusPolicy(Qt::StrongFocus); // reachable with Tab like the push buttons beside it
    setIconSize(QSize(24, 24));
}

QString CIconButton::IconFolder()
{
    return QString::fromStdString(AppFolder()) + QStringLiteral("icons/");
}

QIcon CIconButton::ProgramIcon(const QString& fileName)
{
    const QString path = IconFolder() + fileName;
    // A missing file gives a null icon, so SetIconFile can report failure through isNull.
    return QFileInfo::exists(path) ? QIcon(path) : QIcon();
}

bool CIconButton::SetIconFile(const QString& fileName)
{
    const QIcon icon = ProgramIcon(fileName);
    setIcon(icon);
    return !icon.isNull();
}

void CIconButton::SetTooltipText(const QString& text)
{
    setToolTip(text);
    setAccessibleName(text);
}

bool CIconButton::SetUp(const QString& iconFileName, const QString& tooltip)
{
    SetTooltipText(tooltip);
    return SetIconFile(iconFileName);
}
