// The handing over of files from one start of the window program to the one already running
// for the same user. Explorer's "Open with" of several files starts the program once for each
// file; a start with files first offers them to the program that serves (start), which runs
// them after its own, as a drop of several files runs, so that one program runs them all.
// Where none answers, the start serves itself: it takes the files of later starts in the order
// they come and gives each list to its receiver.
//
// The channel is a QLocalServer open to its user alone (UserAccessOption: a named pipe whose
// access list names the user on Windows, elsewhere a socket of mode 0700 in the user's runtime
// folder, which is checked after listening), named for the user and the session (nameFor),
// so that another user's program never gets a file. One program serves at a time: it holds a
// lock file beside the channel while it does. Of several started at once, one takes the lock
// and listens; the others find it taken and offer their files again until the channel answers.
//
// What comes through the channel is outside input. A message is the 8 bytes "RDFILES1", a
// 32-bit big-endian length of at most kMaxPayload, then that many bytes: at most kMaxFiles
// absolute paths in UTF-8, each ended by a NUL byte, and nothing after. The server answers a
// list it has taken with one byte, "+"; a peer that sends anything else, more, or not all of
// it within kPeerPatience is dropped unanswered, and at most kMaxPeers are heard at once.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QLockFile;

class FileHandoff final : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMaxFiles = 4096;
  static constexpr qint64 kMaxPayload = 1 << 20;
  static constexpr int kMaxPeers = 16;
  static constexpr std::chrono::milliseconds kPeerPatience{5000};

  // The channel `name` (nameFor), with its lock beside it.
  explicit FileHandoff(const QString& name, QObject* parent = nullptr);
  ~FileHandoff() override;

  // The name of the channel `base` for `user` in `session`: one for each pair, made of
  // characters that every system takes in a pipe's or a socket's name.
  static QString nameFor(const QString& base, const QString& user, const QString& session);
  // ... for the user this process runs as, in its session (Windows: the account and the
  // session's id; elsewhere the user's id, the login session's and the display's names).
  static QString nameForThisUser(const QString& base);

  // The message that carries `files`, and the files a whole message carries: none when it is
  // not one (wrong mark, length, text or path, or bytes after it).
  static QByteArray messageOf(const QStringList& files);
  static std::optional<QStringList> filesOf(const QByteArray& message);

  enum class Start {
    HandedOver,  // the program that serves has taken the files
    Serving,     // this one serves now
    Alone,       // neither: no channel on this system, or none answered within `patience`
  };
  // With `files`: offers them to the program that serves (unless they are more than a
  // message carries); where none answers, serves if it may; where another is about to serve (it
  // holds the lock), offers them again, 50 ms apart, until `patience` has passed. Without files:
  // serves if no other does. Blocks; made for the program's start, before its event loop runs.
  Start start(const QStringList& files,
              std::chrono::milliseconds patience = std::chrono::milliseconds(10000));
  bool serving() const { return server_ != nullptr; }
  // Stops serving and lets the lock go, so that the next start serves itself.
  void stop();

  // Who takes the lists that come: true once they will be run; false (the window has closed)
  // leaves the peer unanswered, so that it runs them itself, and stops serving.
  void setReceiver(std::function<bool(const QStringList&)> receiver) {
    receiver_ = std::move(receiver);
  }

  // Where the channel is: the socket's path, or the pipe's name on Windows; empty where this
  // system gives the user no private folder for it.
  const QString& channel() const { return channel_; }

 private:
  // True when the program serving has answered that it took the message.
  bool offer(const QByteArray& message);
  bool listen();
  void hear(QLocalSocket* peer);
  void drop(QLocalSocket* peer);

  QString channel_;
  QString lockPath_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
  int peers_ = 0;
  std::function<bool(const QStringList&)> receiver_;
};
