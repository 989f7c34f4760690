#pragma once
// One window per user: the first program started listens on a local socket in a private folder of
// the user's; a later start hands its files to it (the window adds them and comes to the front) and
// ends, as two windows would share option.ini and the trace. Both ends make sure the other runs as
// the same user. GUI thread only.

#include <QObject>
#include <QStringList>

class QLocalServer;

class SingleInstance final : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(QObject* parent = nullptr);

    // The socket in the user's private instance folder; empty when there is none (then there is no
    // hand-off and every start opens its window).
    static QString SocketPath();
    // Gives `files` to the program listening at `socketPath`; true when it took them. Waits a few
    // seconds at most for its answer.
    static bool HandOff(const QStringList& files, const QString& socketPath = SocketPath());
    // Listens at `socketPath`, taking over a socket that nobody answers on; false when that failed.
    bool Listen(const QString& socketPath = SocketPath());

signals:
    // Files a later start handed over (possibly none: it only wants the window in front).
    void filesArrived(const QStringList& files);

private:
    void onConnection();

    QLocalServer* m_server = nullptr;
};
