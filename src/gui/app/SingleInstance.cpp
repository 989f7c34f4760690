#include "app/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QUrl>

#include <unistd.h>

namespace {

constexpr int kAnswerMs = 5000;
// One path per line, percent-encoded so that any file name survives; an empty line ends the list.
constexpr char kDone[] = "ok\n";

} // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

QString SingleInstance::SocketPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return QDir(runtime).filePath("zem-video-converter.socket");
    return QDir(QDir::tempPath()).filePath(QString("zem-video-converter-%1.socket").arg(getuid()));
}

bool SingleInstance::HandOff(const QStringList& files, const QString& socketPath)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(kAnswerMs))
        return false;
    QByteArray message;
    for (const QString& file : files)
        message += QUrl::toPercentEncoding(file) + '\n';
    message += '\n';
    socket.write(message);
    if (!socket.waitForBytesWritten(kAnswerMs))
        return false;
    QByteArray answer;
    while (!answer.contains('\n') && socket.waitForReadyRead(kAnswerMs))
        answer += socket.readAll();
    return answer == kDone;
}

bool SingleInstance::Listen(const QString& socketPath)
{
    delete m_server;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    if (m_server->listen(socketPath))
        return true;
    // A socket left by a program that ended without removing it: nobody answered our hand-off.
    QLocalServer::removeServer(socketPath);
    return m_server->listen(socketPath);
}

void SingleInstance::onConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            // A sender that never ends its list only costs it a socket; a huge one is cut off.
            if (buffer->size() > (1 << 22)) {
                socket->abort();
                return;
            }
            if (!buffer->endsWith("\n\n") && *buffer != "\n")
                return;
            QStringList files;
            for (const QByteArray& line : buffer->split('\n'))
                if (!line.isEmpty())
                    files << QUrl::fromPercentEncoding(line);
            buffer->clear();
            socket->write(kDone);
            socket->flush();
            socket->disconnectFromServer();
            emit filesArrived(files);
        });
    }
}
