/*
 * Shows modal message boxes and file dialogs through static functions that first use answers
 * queued by tests and otherwise open real Qt dialogs. Every message box call adds its caption,
 * text and icon to a shared history before anything else, so boxes answered from the queue or by
 * auto-answer are still recorded. Queued button answers are used first in, first out, one per box.
 * A queued file list or folder serves only the next dialog that reads it and is then cleared.
 */
#include "app/MessageBox.h"

#include "app/FileNames.h"
#include "app/SystemActions.h"

#include <QApplication>
#include <QFileDialog>
#include <QPushButton>
#include <QUrl>

std::deque<QMessageBox::StandardButton> MessageBox::s_answers;
bool MessageBox::s_autoAnswer = false;
std::vector<MessageBox::Shown> MessageBox::s_history;
std::optional<QStringList> FileDialog::s_nextFiles;
std::optional<QString> FileDialog::s_nextDir;

QMessageBox::StandardButton MessageBox::show(QWidget* parent, const QString& caption, const QString& text,
                                             QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton defaultButton)
{
    // This is recorded before the queue is checked, so the history also lists boxes that were
    // never shown.
    s_history.push_back({caption, text, icon});
    // A queued answer comes before auto-answer, and it is returned even when it is not among the
    // offered buttons.
    if (!s_answers.empty()) {
        auto answer = s_answers.front();
        s_answers.pop_front();
        return answer;
    }
    QMessageBox box(icon, caption, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    // With auto-answer on, the box is built but never executed. For example, Yes|No with no
    // default returns Yes, the first match in the order Ok, Yes, No, Cancel.
    if (s_autoAnswer) {
        if (defaultButton != QMessageBox::NoButton)
            return defaultButton;
        // Pick the first offered button, as pressing Enter on the box would.
        for (auto b : {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel})
            if (buttons.testFlag(b))
                return b;
        // This is reached only when `buttons` holds none of those four.
        return QMessageBox::Ok;
    }
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

bool MessageBox::ask(QWidget* parent, const QString& caption, const QString& text, const QString& goText,
                     const QString& cancelText)
{
    s_history.push_back({caption, text, QMessageBox::Warning});
    if (!s_answers.empty()) {
        const auto answer = s_answers.front();
        s_answers.pop_front();
        // Any other queued answer, such as No or Cancel, counts as the cancel button.
        return answer == QMessageBox::Ok || answer == QMessageBox::Yes;
    }
    // Auto-answer takes the cancel button, which is also the default and escape button below.
    if (s_autoAnswer)
        return false;
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::NoButton, parent);
    QPushButton* go = box.addButton(goText, QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(cancelText, QMessageBox::RejectRole);
    go->setObjectName("AskGo");
    cancel->setObjectName("AskCancel");
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    // Escape or closing the window gives a clicked button other than `go`, so the result is false.
    return box.clickedButton() == go;
}

void MessageBox::information(QWidget* parent, const QString& caption, const QString& text)
{
    show(parent, caption, text, QMessageBox::Information);
}

void MessageBox::warning(QWidget* parent, const QString& caption, const QString& text)
{
    show(parent, caption, text, QMessageBox::Warning);
}

void MessageBox::critical(QWidget* parent, const QString& caption, const QString& text)
{
    show(parent, caption, text, QMessageBox::Critical);
}

void MessageBox::setNextAnswer(QMessageBox::StandardButton button)
{
    s_answers.push_back(button);
}

void MessageBox::setAutoAnswer(bool on)
{
    s_autoAnswer = on;
}

const std::vector<MessageBox::Shown>& MessageBox::history()
{
    return s_history;
}

void MessageBox::clearHistory()
{
    s_history.clear();
}

QStringList FileDialog::getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                         const QString& filter)
{
    if (s_nextFiles) {
        // The same one-shot list serves the open and save dialogs, and whichever dialog runs first
        // takes it.
        QStringList names = *s_nextFiles;
        s_nextFiles.reset();
        return names;
    }
    // As addresses: the names they carry keep bytes that are not UTF-8.
    QStringList names;
    for (const QUrl& url : QFileDialog::getOpenFileUrls(parent, caption, QUrl::fromLocalFile(dir), filter, nullptr,
                                                        QFileDialog::HideNameFilterDetails))
        if (url.isLocalFile())
            names << FileNameFromUrl(url);
    return names;
}

QString FileDialog::getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter)
{
    if (s_nextFiles) {
        QStringList names = *s_nextFiles;
        s_nextFiles.reset();
        // A queued empty list means cancelled. When the list holds several names, only the first
        // is used.
        return names.isEmpty() ? QString() : names.front();
    }
    // As an address, like the files Add File picks, so a name that is not UTF-8 keeps its bytes.
    const QUrl url = QFileDialog::getOpenFileUrl(parent, caption, QUrl::fromLocalFile(dir), filter, nullptr,
                                                 QFileDialog::HideNameFilterDetails);
    return url.isLocalFile() ? FileNameFromUrl(url) : QString();
}

QString FileDialog::getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    if (s_nextDir) {
        QString d = *s_nextDir;
        s_nextDir.reset();
        return d;
    }
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

QString FileDialog::getSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                    const QString& filter)
{
    if (s_nextFiles) {
        QStringList names = *s_nextFiles;
        s_nextFiles.reset();
        return names.isEmpty() ? QString() : names.front();
    }
    // Unlike the open dialogs, this one takes the name straight from Qt as a string, not through
    // an address.
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

void FileDialog::setNextFileNames(const QStringList& names)
{
    // This replaces any list that has not been used yet; lists are not queued.
    s_nextFiles = names;
}

void FileDialog::setNextDirectory(const QString& dir)
{
    s_nextDir = dir;
}

void ReportHyperlinkError(QWidget* parent, int code, const QString& detail)
{
    QApplication::beep();
    QString text = QString::fromStdString(HyperlinkErrorText(code));
    if (!detail.isEmpty())
        text += "\n\n" + detail;
    // The hyperlink box goes through show(), so it is recorded in the history and can be answered
    // by a queued answer.
    MessageBox::show(parent, "Warning", text, QMessageBox::Warning);
}
