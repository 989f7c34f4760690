// The window's own handling of the keyboard and of files dropped on it: Enter and Escape, the
// keyboard's ways to the list's and the Stop button's menus, and drops on the list, which add files
// as Add File does. Apart from the commands (CZemVideoConverterDlg.cpp): this only decides which
// command an event asks for.

#include "app/CZemVideoConverterDlg.h"

#include "app/MediaFileTypes.h"
#include "controls/CCellListCtrl.h"
#include "controls/CIconButton.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>

#include <algorithm>

bool CZemVideoConverterDlg::handleDrop(QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    auto* drop = static_cast<QDropEvent*>(event);
    // Files are taken when Add File could be used (not during a run); the cursor tells the user so.
    const QList<QUrl> urls = drop->mimeData()->urls();
    const bool wanted = m_addButton->isEnabled() &&
                        std::any_of(urls.cbegin(), urls.cend(), [](const QUrl& url) { return url.isLocalFile(); });
    if (!wanted) {
        drop->ignore();
        return true;
    }
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop) {
        const QStringList files = MediaFilesToAdd(urls);
        // After the drop has returned, so the file manager that sent it is not held up by the probes.
        if (!files.isEmpty())
            QMetaObject::invokeMethod(
                this,
                [this, files] {
                    if (m_addButton->isEnabled())
                        AddFiles(files);
                },
                Qt::QueuedConnection);
    }
    return true;
}

void CZemVideoConverterDlg::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool escape = event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier;
    if (enter) {
        // A focused button takes Enter as a click. Anywhere else Enter does nothing: a dialog's
        // default action here would end the program and drop the list the user built.
        auto* button = qobject_cast<QAbstractButton*>(focusWidget());
        if (button && !qobject_cast<QCheckBox*>(button) && button->isEnabled())
            button->click();
        return;
    }
    if (escape) {
        // Escape leaves like the title-bar close (asking first during a run), and like it saves
        // nothing.
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool CZemVideoConverterDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list->viewport() && handleDrop(event))
        return true;
    if (watched == m_stopButton && event->type() == QEvent::KeyPress) {
        // The keyboard's way to the Stop button's menu, as for any button with an arrow.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Menu ||
            (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier)) {
            m_stopButton->showMenu();
            return true;
        }
    }
    if (watched == m_list || watched == m_list->viewport()) {
        const auto* key = event->type() == QEvent::KeyPress ? static_cast<QKeyEvent*>(event) : nullptr;
        const bool menuKey =
            key && (key->key() == Qt::Key_Menu || (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier));
        const bool keyboardMenu = event->type() == QEvent::ContextMenu &&
                                  static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard;
        if (menuKey || keyboardMenu) {
            showListMenuAtSelection();
            return true;
        }
    }
    // The list takes the window's extra space; its columns keep their shares of it.
    if (watched == m_list->viewport() && event->type() == QEvent::Resize)
        applyColumnWidths();
    return QDialog::eventFilter(watched, event);
}
