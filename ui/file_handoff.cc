#include "ui/file_handoff.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <algorithm>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr char kMark[] = "RDFILES1";
constexpr qsizetype kMarkSize = sizeof kMark - 1;
constexpr qsizetype kHeaderSize = kMarkSize + 4;
constexpr char kTaken = '+';

// How long an offer waits for the program serving to connect, and then to answer.
constexpr int kConnectMs = 1000;
constexpr int kAnswerMs = 5000;
constexpr unsigned long kRetryMs = 50;

// The folder of the channel and its lock, the user's alone: the runtime folder (which Qt
// makes, or finds, of mode 0700 and the user's, and otherwise does not give) beside Windows'
// pipes, whose names are not files, the temporary folder, which is the user's own.
QString privateFolder() {
#if defined(Q_OS_WIN)
  return QDir::tempPath();
#else
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
#endif
}

// Whether the socket at `path` is the user's and open to no one else: the socket's mode is
// what decides who may connect to it.
bool privateToUser(const QString& path) {
#if defined(Q_OS_WIN)
  (void)path;  // the pipe's access list names the user alone (UserAccessOption)
  return true;
#else
  const QFileInfo socket(path);
  constexpr QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                        QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
  return socket.exists() && socket.ownerId() == ::geteuid() && (socket.permissions() & others) == 0;
#endif
}

}  // namespace

FileHandoff::FileHandoff(const QString& name, QObject* parent) : QObject(parent) {
  const QString folder = privateFolder();
  if (folder.isEmpty()) return;
  lockPath_ = QDir(folder).filePath(name + ".lock");
#if defined(Q_OS_WIN)
  channel_ = name;
#else
  channel_ = QDir(folder).filePath(name);
#endif
}

FileHandoff::~FileHandoff() {
  delete server_;  // and the peers with it, their children
}

QString FileHandoff::nameFor(const QString& base, const QString& user, const QString& session) {
  // Names differ in case only on Windows' pipes: a digest of both keeps every pair apart.
  const QByteArray who = user.toUtf8() + '\0' + session.toUtf8();
  return base + '-' +
         QString::fromLatin1(
             QCryptographicHash::hash(who, QCryptographicHash::Sha256).toHex().left(24));
}

QString FileHandoff::nameForThisUser(const QString& base) {
#if defined(Q_OS_WIN)
  wchar_t account[256 + 1];
  DWORD length = sizeof account / sizeof account[0];
  const QString user = GetUserNameW(account, &length)
                           ? QString::fromWCharArray(account, int(length) - 1)
                           : qEnvironmentVariable("USERNAME");
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return nameFor(base, user, QString::number(session));
#else
  const QString session = qEnvironmentVariable("XDG_SESSION_ID") + '\n' +
                          qEnvironmentVariable("WAYLAND_DISPLAY") + '\n' +
                          qEnvironmentVariable("DISPLAY");
  return nameFor(base, QString::number(::geteuid()), session);
#endif
}

QByteArray FileHandoff::messageOf(const QStringList& files) {
  QByteArray payload;
  for (const QString& file : files) payload += file.toUtf8() + '\0';
  QByteArray message(kMark, kMarkSize);
  char length[4];
  qToBigEndian(static_cast<quint32>(payload.size()), length);
  message.append(length, 4);
  return message + payload;
}

std::optional<QStringList> FileHandoff::filesOf(const QByteArray& message) {
  if (message.size() < kHeaderSize || !message.startsWith(QByteArrayView(kMark, kMarkSize))) {
    return std::nullopt;
  }
  const quint32 length = qFromBigEndian<quint32>(message.constData() + kMarkSize);
  if (length == 0 || length > kMaxPayload || message.size() - kHeaderSize != qsizetype(length)) {
    return std::nullopt;
  }
  const QByteArrayView payload = QByteArrayView(message).sliced(kHeaderSize);
  if (!payload.endsWith('\0')) return std::nullopt;
  QStringList files;
  for (qsizetype start = 0; start < payload.size();) {
    const qsizetype end = payload.indexOf('\0', start);
    if (end == start || files.size() == kMaxFiles) return std::nullopt;
    // A byte order mark stays in the text, so that the path it starts is not absolute.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString file = utf8.decode(payload.sliced(start, end - start));
    if (utf8.hasError() || !QDir::isAbsolutePath(file)) return std::nullopt;
    files << std::move(file);
    start = end + 1;
  }
  return files;
}

FileHandoff::Start FileHandoff::start(const QStringList& files,
                                      std::chrono::milliseconds patience) {
  if (channel_.isEmpty()) return Start::Alone;
  if (files.isEmpty()) return listen() ? Start::Serving : Start::Alone;
  const QByteArray message = messageOf(files);
  // A list that no server would take is not offered: this start runs it.
  const bool fits = files.size() <= kMaxFiles && message.size() <= kHeaderSize + kMaxPayload;
  const QDeadlineTimer deadline(patience);
  for (;;) {
    if (fits && offer(message)) return Start::HandedOver;
    if (listen()) return Start::Serving;
    if (deadline.hasExpired()) return Start::Alone;
    QThread::msleep(kRetryMs);
  }
}

bool FileHandoff::offer(const QByteArray& message) {
#if defined(Q_OS_WIN)
  // The program serving may then bring its window to the front, which Windows lets only the
  // program in front do.
  AllowSetForegroundWindow(ASFW_ANY);
#else
  // Nothing but the user's own socket is offered a file (the folder is the user's alone).
  if (!privateToUser(channel_)) return false;
#endif
  QLocalSocket socket;
  socket.connectToServer(channel_);
  if (!socket.waitForConnected(kConnectMs)) return false;
  socket.write(message);
  const QDeadlineTimer deadline(kAnswerMs);
  while (socket.bytesToWrite() > 0) {
    if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) return false;
  }
  while (socket.bytesAvailable() < 1) {
    if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime()))) {
      return socket.bytesAvailable() >= 1 && socket.read(1) == QByteArray(1, kTaken);
    }
  }
  return socket.read(1) == QByteArray(1, kTaken);
}

bool FileHandoff::listen() {
  if (server_ != nullptr) return true;
  auto lock = std::make_unique<QLockFile>(lockPath_);
  // Held for as long as the program serves; one whose program has ended is taken over (the
  // lock file names its process).
  lock->setStaleLockTime(0);
  if (!lock->tryLock(0)) return false;
  auto server = std::make_unique<QLocalServer>();
  server->setSocketOptions(QLocalServer::UserAccessOption);
  // A socket left behind by a program that ended without closing it: the lock says that no
  // program serves.
  QLocalServer::removeServer(channel_);
  if (!server->listen(channel_)) return false;
  if (!privateToUser(server->fullServerName())) {
    qWarning("resource-delver: %s is open to others; files are not handed over through it",
             qPrintable(server->fullServerName()));
    server->close();
    return false;
  }
  connect(server.get(), &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_->nextPendingConnection()) hear(peer);
  });
  server->setParent(this);
  server_ = server.release();
  lock_ = std::move(lock);
  return true;
}

void FileHandoff::stop() {
  if (server_ != nullptr) {
    // The socket's file goes now; the server and its peers once the event that stopped it
    // (a peer's) has been handled.
    server_->close();
    server_->deleteLater();
    server_ = nullptr;
  }
  lock_.reset();
}

void FileHandoff::hear(QLocalSocket* peer) {
  connect(peer, &QObject::destroyed, this, [this] { --peers_; });
  ++peers_;
  if (peers_ > kMaxPeers) {
    drop(peer);
    return;
  }
  auto received = std::make_shared<QByteArray>();
  QTimer::singleShot(kPeerPatience, peer, [this, peer] { drop(peer); });
  connect(peer, &QLocalSocket::readyRead, peer, [this, peer, received] {
    if (peer->property("heard").toBool()) return;
    // Never more than a whole message and one byte, which already tells it is too long.
    received->append(peer->read(kHeaderSize + kMaxPayload + 1 - received->size()));
    if (received->size() < kHeaderSize) {
      // Its mark, as far as it has come.
      const qsizetype some = std::min(received->size(), kMarkSize);
      if (QByteArrayView(*received).first(some) != QByteArrayView(kMark, some)) drop(peer);
      return;
    }
    const quint32 length = qFromBigEndian<quint32>(received->constData() + kMarkSize);
    if (!received->startsWith(QByteArrayView(kMark, kMarkSize)) || length > kMaxPayload ||
        received->size() > kHeaderSize + qsizetype(length)) {
      drop(peer);
      return;
    }
    if (received->size() < kHeaderSize + qsizetype(length)) return;
    const std::optional<QStringList> files = filesOf(*received);
    if (!files) {
      drop(peer);
      return;
    }
    peer->setProperty("heard", true);
    if (!receiver_ || !receiver_(*files)) {
      // The files are not taken: the peer, unanswered, runs them itself, and the next start
      // serves.
      drop(peer);
      stop();
      return;
    }
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    peer->write(QByteArray(1, kTaken));
    peer->disconnectFromServer();
  });
}

void FileHandoff::drop(QLocalSocket* peer) {
  QObject::disconnect(peer, &QLocalSocket::readyRead, nullptr, nullptr);
  peer->abort();
  peer->deleteLater();
}
