#pragma once
// The application object: start-up (settings, trace, skin), the modal main dialog, and exit.

#include <QApplication>

class CZemVideoConverterApp final : public QApplication
{
    Q_OBJECT
public:
    CZemVideoConverterApp(int& argc, char** argv);

    // InitInstance, the modal main dialog, then ExitInstance; returns the exit code.
    int run();

    // The files named on a command line (arguments after the program's name that are not options, or
    // everything after "--"), made absolute.
    static QStringList CommandLineFiles(const QStringList& arguments);

    bool InitInstance();
    int ExitInstance();

private:
    // The command line's words as the names they are (see FileNames.h), not decoded as text.
    QStringList m_argumentNames;
};
