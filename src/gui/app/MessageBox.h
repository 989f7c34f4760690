#pragma once
// The one seam through which the program shows modal message boxes and file/folder dialogs. Tests
// queue answers with setNext*() so that no box ever waits for a human; every shown box is recorded.
// GUI thread only.

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <optional>
#include <vector>

class MessageBox
{
public:
    struct Shown
    {
        QString caption;
        QString text;
        QMessageBox::Icon icon;
    };

    // Modal box with the given caption ("Info", "Warning", "Error"), text and icon; returns the
    // button pressed (Ok for a single-button box). `defaultButton` is the one Enter presses (Qt's
    // choice when none is given).
    static QMessageBox::StandardButton show(QWidget* parent, const QString& caption, const QString& text,
                                            QMessageBox::Icon icon,
                                            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    // A question with two buttons of its own ("Continue", "Cancel"); true for the first. Escape and
    // Enter give the second. A queued Ok or Yes answers with the first button.
    static bool ask(QWidget* parent, const QString& caption, const QString& text, const QString& goText,
                    const QString& cancelText);
    static void information(QWidget* parent, const QString& caption, const QString& text);
    static void warning(QWidget* parent, const QString& caption, const QString& text);
    static void critical(QWidget* parent, const QString& caption, const QString& text);

    // Test seam: when any answer is queued (or auto-answer is on), no window is shown.
    static void setNextAnswer(QMessageBox::StandardButton button);
    static void setAutoAnswer(bool on); // answer every box with its default button
    static const std::vector<Shown>& history();
    static void clearHistory();

private:
    static std::deque<QMessageBox::StandardButton> s_answers;
    static bool s_autoAnswer;
    static std::vector<Shown> s_history;
};

// File and folder dialogs behind the same kind of seam.
class FileDialog
{
public:
    // The open dialogs show each entry of `filter` without its last parenthesised group, which holds
    // the entry's patterns (see AddFileFilter).
    // Multi-select open dialog; empty list when cancelled.
    static QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                        const QString& filter);
    // Single-select open dialog; empty when cancelled.
    static QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
    static QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir);
    static QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                   const QString& filter);

    // Test seam: the next dialog returns these names (an empty list = cancelled) without showing.
    static void setNextFileNames(const QStringList& names);
    static void setNextDirectory(const QString& dir);

private:
    static std::optional<QStringList> s_nextFiles;
    static std::optional<QString> s_nextDir;
};

// The hyperlink failure box: exclamation icon, "Unable to open hyperlink:" and the code's text, then
// `detail` (when given) after a blank line.
void ReportHyperlinkError(QWidget* parent, int code, const QString& detail = QString());
