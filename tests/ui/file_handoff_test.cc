// The handing over of files between starts of the program (ui/file_handoff.h), with both
// starts in this process: the one that serves on the test's thread, each later one on a
// thread of its own, since a start blocks until it is answered.
#include "ui/file_handoff.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "later_start.h"

#if !defined(Q_OS_WIN)
#include <unistd.h>
#endif

namespace {

// A channel of the test's own, apart from the program's and from other tests run at once.
QString channelName() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return FileHandoff::nameFor(QString("rd-test-%1").arg(QCoreApplication::applicationPid()),
                              test->name(), test->test_suite_name());
}

// An absolute path, as the system writes one.
QString path(const QString& name) { return QDir(QDir::tempPath()).absoluteFilePath(name); }

class FileHandoffTest : public ::testing::Test {
 protected:
  // Serves `server`, recording every list that comes.
  void serve(FileHandoff& server) {
    server.setReceiver([this](const QStringList& files) {
      received.push_back(files);
      return true;
    });
    ASSERT_EQ(server.start({}), FileHandoff::Start::Serving);
  }

  std::vector<QStringList> received;
};

// The second start's files reach the first, list by list, in the order they came, and the
// later starts end.
TEST_F(FileHandoffTest, LaterFilesReachTheProgramServingInOrder) {
  FileHandoff server(channelName());
  serve(server);
  ASSERT_TRUE(server.serving());
  const QStringList first = {path("a.res")};
  const QStringList second = {path("b c.res"), path("d/e.pak"), path("Ünïcödé 名前.res")};
  EXPECT_EQ(LaterStart(channelName(), first).outcome(), FileHandoff::Start::HandedOver);
  EXPECT_EQ(LaterStart(channelName(), second).outcome(), FileHandoff::Start::HandedOver);
  EXPECT_EQ(received, (std::vector<QStringList>{first, second}));
}

// Several starts at the same moment: one serves, and every other one's files reach it.
TEST_F(FileHandoffTest, OfSeveralStartedAtOnceOneServesTheOthers) {
  constexpr int kStarts = 6;
  std::atomic<int> ready{0};
  std::atomic<int> ended{0};
  std::vector<FileHandoff::Start> outcomes(kStarts, FileHandoff::Start::Alone);
  std::vector<QStringList> served;  // what the one that serves received, its own first
  std::vector<std::unique_ptr<QThread>> starts;
  for (int i = 0; i < kStarts; ++i) {
    starts.emplace_back(QThread::create([&, i] {
      const QStringList files = {path(QString("file-%1.res").arg(i))};
      std::vector<QStringList> mine = {files};
      FileHandoff handoff(channelName());
      handoff.setReceiver([&mine](const QStringList& more) {
        mine.push_back(more);
        return true;
      });
      ++ready;
      while (ready.load() < kStarts) QThread::yieldCurrentThread();
      outcomes[i] = handoff.start(files);
      ++ended;
      if (outcomes[i] != FileHandoff::Start::Serving) return;
      // Serves the others until they have all ended.
      QDeadlineTimer deadline(30'000);
      while (ended.load() < kStarts && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      }
      served = mine;
    }));
    starts.back()->start();
  }
  for (auto& start : starts) ASSERT_TRUE(start->wait(QDeadlineTimer(60'000)));
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), FileHandoff::Start::Serving), 1);
  EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), FileHandoff::Start::HandedOver),
            kStarts - 1);
  QStringList all;
  for (const QStringList& list : served) all += list;
  EXPECT_EQ(all.size(), kStarts) << all.join(", ").toStdString();
  all.sort();
  all.removeDuplicates();
  EXPECT_EQ(all.size(), kStarts);
}

// What a peer sends that is not a whole message of absolute paths is dropped: the peer is
// cut off unanswered and nothing reaches the receiver; the program still serves after it.
TEST_F(FileHandoffTest, GarbageFromAPeerIsDropped) {
  FileHandoff server(channelName());
  serve(server);
  const auto header = [](quint32 length) {
    char bytes[4];
    qToBigEndian(length, bytes);
    return QByteArray("RDFILES1") + QByteArray(bytes, 4);
  };
  const QByteArray whole = FileHandoff::messageOf({path("a.res")});
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"another program's greeting", "GET / HTTP/1.1\r\n\r\n"},
      {"an empty list", header(0)},
      {"a length past the bound", header(FileHandoff::kMaxPayload + 1)},
      {"a length of 4 GiB", header(0xffffffff) + QByteArray(64, 'x')},
      {"a path not ended", header(6) + "/a.res"},
      {"a relative path", header(6) + QByteArray("a.res\0", 6)},
      {"an empty path", header(8) + QByteArray("\0/a.res\0", 8)},
      {"bytes that are not UTF-8", header(4) + QByteArray("/\xff\xfe\0", 4)},
      {"a byte order mark before the path", header(10) + QByteArray("\xef\xbb\xbf/a.res\0", 10)},
      {"bytes after the message", whole + "x"},
  };
  for (const auto& c : cases) {
    QLocalSocket peer;
    peer.connectToServer(server.channel());
    ASSERT_TRUE(peer.waitForConnected(5000)) << c.what;
    peer.write(c.bytes);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return peer.state() == QLocalSocket::UnconnectedState; }, 10'000))
        << c.what << " was not dropped";
    EXPECT_EQ(peer.readAll(), QByteArray()) << c.what << " was answered";
    EXPECT_EQ(received.size(), 0u) << c.what << " reached the window";
  }
  EXPECT_FALSE(FileHandoff::filesOf(whole + "x"));
  EXPECT_EQ(FileHandoff::filesOf(whole), QStringList({path("a.res")}));
  EXPECT_EQ(LaterStart(channelName(), {path("b.res")}).outcome(), FileHandoff::Start::HandedOver);
  EXPECT_EQ(received, (std::vector<QStringList>{{path("b.res")}}));
}

// A message that comes a byte at a time is taken whole, and answered.
TEST_F(FileHandoffTest, AMessageInPiecesIsTakenWhole) {
  FileHandoff server(channelName());
  serve(server);
  QLocalSocket peer;
  peer.connectToServer(server.channel());
  ASSERT_TRUE(peer.waitForConnected(5000));
  const QByteArray message = FileHandoff::messageOf({path("a.res"), path("b.res")});
  for (const char byte : message) {
    peer.write(&byte, 1);
    peer.flush();
    QTest::qWait(1);
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return peer.bytesAvailable() > 0; }, 10'000));
  EXPECT_EQ(peer.readAll(), "+");
  EXPECT_EQ(received, (std::vector<QStringList>{{path("a.res"), path("b.res")}}));
}

// Each user and each session has a channel of its own, so that files go only to the program
// of the user who opened them; a start on another channel serves itself.
TEST_F(FileHandoffTest, EachUserAndSessionHasAChannelOfItsOwn) {
  const QString base = "org.example.ResourceDelver";
  const QStringList names = {
      FileHandoff::nameFor(base, "alice", "1"),    FileHandoff::nameFor(base, "bob", "1"),
      FileHandoff::nameFor(base, "alice", "2"),    FileHandoff::nameFor(base, "Alice", "1"),
      FileHandoff::nameFor(base, "alice1", ""),    FileHandoff::nameFor(base, "alice", "1\n2"),
      FileHandoff::nameFor(base, "alice\n1", "2"),
  };
  for (qsizetype i = 0; i < names.size(); ++i) {
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9.-]+$").match(names[i]).hasMatch()) << i;
    for (qsizetype j = 0; j < i; ++j) EXPECT_NE(names[i], names[j]) << i << " " << j;
  }
  EXPECT_EQ(FileHandoff::nameFor(base, "alice", "1"), names[0]);
  EXPECT_TRUE(FileHandoff::nameForThisUser(base).startsWith(base + "-"));

  FileHandoff server(channelName());
  serve(server);
  const QString other = channelName() + "-other";
  FileHandoff otherServer(other);
  EXPECT_EQ(otherServer.start({path("x.res")}), FileHandoff::Start::Serving);
  EXPECT_EQ(received.size(), 0u);
}

// Where the program serving no longer takes files (its window has closed), it stops
// serving, and the start whose files it left runs them itself.
TEST_F(FileHandoffTest, FilesNotTakenAreLeftToTheirStart) {
  FileHandoff server(channelName());
  ASSERT_EQ(server.start({}), FileHandoff::Start::Serving);
  server.setReceiver([](const QStringList&) { return false; });
  EXPECT_EQ(LaterStart(channelName(), {path("a.res")}).outcome(), FileHandoff::Start::Serving);
  EXPECT_FALSE(server.serving());
}

#if !defined(Q_OS_WIN)
// The socket lets its user alone connect (on Windows the pipe's access list does so, which a
// test of one user cannot see), and lies in the user's own folder.
TEST_F(FileHandoffTest, TheSocketIsTheUsersAlone) {
  FileHandoff server(channelName());
  serve(server);
  const QFileInfo socket(server.channel());
  ASSERT_TRUE(socket.exists()) << server.channel().toStdString();
  EXPECT_EQ(socket.ownerId(), ::geteuid());
  constexpr QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                        QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
  EXPECT_EQ(socket.permissions() & others, QFile::Permissions());
  const QFileInfo folder(socket.absolutePath());
  EXPECT_EQ(folder.ownerId(), ::geteuid());
  EXPECT_EQ(folder.permissions() & others, QFile::Permissions());
}
#endif

}  // namespace
