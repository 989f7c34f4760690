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

    bool InitInstance();
    int ExitInstance();
};
