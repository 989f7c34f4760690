#include "app/SingleInstance.h"

#include "app/FileNames.h"

#include "app/InstanceChannel.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

namespace {

constexpr int kAnswerMs = 5000;
constexpr char kDone[] = "ok\n";

} // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

QString SingleInstance::SocketPath()
{
    return QFile::decodeName(InstanceSocketPath().c_str());
}

bool SingleInstance::HandOff(const QStringList& files, const QString& socketPath)
{
    if (socketPath.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(kAnswerMs))
        return false;
    // File names go only to a window of the same user, whoever made the socket.
    if (!PeerIsThisUser(static_cast<int>(socket.socketDescriptor())))
        return false;
    std::vector<std::string> names;
    for (const QString& file : files)
        names.push_back(FileNameToBytes(file).toStdString());
    const std::string message = EncodeInstanceMessage(names);
    socket.write(message.data(), static_cast<qint64>(message.size()));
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
    m_server = nullptr;
    if (socketPath.isEmpty())
        return false;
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
        // Only the user's own programs may hand files to the window.
        if (!PeerIsThisUser(static_cast<int>(socket->socketDescriptor()))) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            const InstanceMessage message = ParseInstanceMessage(std::string_view(buffer->constData(), buffer->size()));
            // A sender that never ends its list only costs it a socket; a huge one is cut off.
            if (message.status == InstanceMessage::TooLarge) {
                socket->abort();
                return;
            }
            if (message.status != InstanceMessage::Complete)
                return;
            QStringList files;
            for (const std::string& file : message.files)
                files << FileNameFromBytes(QByteArray::fromStdString(file));
            buffer->clear();
            socket->write(kDone);
            socket->flush();
            socket->disconnectFromServer();
            emit filesArrived(files);
        });
    }
}
