// The run object: its ends come as signals on the thread that made it, once per run, and
// none comes after the run is abandoned or once the run (with the window that owns it) is
// gone, whether the run was still going or its end already queued.
#include "ui/scan_run.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <chrono>
#include <filesystem>
#include <thread>

#include "program_fixture.h"
#include "temp_folder.h"

namespace {

using testing_support::readFile;
using testing_support::TempFolder;
using testing_support::writeFile;

std::string twoStreams() {
  const std::string png = readFile(std::string(FIXTURES) + "/red16.png");
  return "head" + png + "middle" + png;
}

// How long a run of a few bytes may take to end: long, as a test program under Wine on a
// loaded machine now and then waits seconds for its thread to start.
constexpr int kEndWithin = 60'000;

// Waits, without delivering any event, until the run's thread has ended: its end is then
// queued and not yet delivered.
void waitUntilEnded(const ScanRun& run) {
  auto* thread = run.findChild<QThread*>();
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(thread->wait(QDeadlineTimer(kEndWithin)));
}

// Delivers every event queued so far: whatever a run's thread that has ended sent.
void deliverQueued() { QCoreApplication::sendPostedEvents(); }

struct EndSpies {
  explicit EndSpies(ScanRun& run)
      : finished(&run, &ScanRun::finished),
        stopped(&run, &ScanRun::stopped),
        failed(&run, &ScanRun::failed) {}
  int count() const { return finished.count() + stopped.count() + failed.count(); }

  QSignalSpy finished, stopped, failed;
};

TEST(ScanRun, EachRunEndsWithOneSignal) {
  TempFolder temp;
  writeFile(temp.file("game.res"), twoStreams());
  QObject owner;
  ScanRun run(extract::systemFileLayer(), &owner);
  EndSpies ends(run);
  ASSERT_TRUE(run.start(temp.file("game.res"), temp.path(), {}));
  EXPECT_FALSE(run.start(temp.file("game.res"), temp.path(), {}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ends.count() > 0; }, kEndWithin));
  EXPECT_FALSE(run.running());
  ASSERT_EQ(ends.finished.count(), 1);
  EXPECT_EQ(ends.finished.first().first().toLongLong(), 2);

  ASSERT_TRUE(run.start(temp.file("missing.res"), temp.path(), {}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ends.failed.count() > 0; }, kEndWithin));
  EXPECT_EQ(ends.failed.first().first().toString(), "File not found.");
  deliverQueued();
  EXPECT_EQ(ends.count(), 2);
}

TEST(ScanRun, AnEndQueuedWhenTheRunIsAbandonedIsNotDelivered) {
  TempFolder temp;
  writeFile(temp.file("game.res"), twoStreams());
  ScanRun run(extract::systemFileLayer(), nullptr);
  EndSpies ends(run);
  ASSERT_TRUE(run.start(temp.file("game.res"), temp.path(), {}));
  waitUntilEnded(run);
  run.abandon();
  EXPECT_FALSE(run.running());
  deliverQueued();
  EXPECT_EQ(ends.count(), 0);
  // The next run tells its own end, once.
  ASSERT_TRUE(run.start(temp.file("game.res"), temp.path(), {}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ends.count() > 0; }, kEndWithin));
  deliverQueued();
  EXPECT_EQ(ends.finished.count(), 1);
  EXPECT_EQ(ends.count(), 1);
}

// Run under AddressSanitizer (-DRD_SANITIZE=address,undefined), these also show that nothing
// touches the window or the run once they are gone.
class RunOwnedByTheWindow : public ProgramTest {};

TEST_F(RunOwnedByTheWindow, GoesWithTheWindowWhileItsEndIsQueued) {
  TempFolder temp;
  writeFile(temp.file("game.res"), twoStreams());
  mainWindow().runFile(QString::fromStdString(temp.file("game.res")));
  auto* run = mainWindow().findChild<ScanRun*>();
  ASSERT_NE(run, nullptr);
  waitUntilEnded(*run);
  restart();
  deliverQueued();
  EXPECT_EQ(dialogs.results, QStringList());
  EXPECT_EQ(dialogs.errors, QStringList());
}

TEST_F(RunOwnedByTheWindow, GoesWithTheWindowWhileItRuns) {
  // Holds the run on its own thread until the window is being destroyed, which waits for
  // the run to stop.
  class HeldInput final : public extract::FileLayer {
   public:
    std::unique_ptr<extract::File> openRead(const std::string& path) override {
      entered = true;
      while (!free) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return extract::systemFileLayer().openRead(path);
    }
    std::unique_ptr<extract::Folder> openFolder(const std::string& path) override {
      return extract::systemFileLayer().openFolder(path);
    }
    bool isBlockDevice(const std::string& path) override {
      return extract::systemFileLayer().isBlockDevice(path);
    }

    std::atomic<bool> entered{false};
    std::atomic<bool> free{false};
  } files;
  restart(files);
  TempFolder temp;
  writeFile(temp.file("game.res"), twoStreams());
  mainWindow().runFile(QString::fromStdString(temp.file("game.res")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return files.entered.load(); }, kEndWithin));
  std::thread later([&files] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    files.free = true;
  });
  restart();
  later.join();
  deliverQueued();
  EXPECT_EQ(dialogs.results, QStringList());
  // Whatever the run wrote before it stopped is whole, and nothing else is there.
  const std::string png = readFile(std::string(FIXTURES) + "/red16.png");
  for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
    const std::string name = entry.path().filename().string();
    if (name == "game.res") continue;
    EXPECT_TRUE(name == "000001.png" || name == "000002.png") << name;
    EXPECT_EQ(readFile(entry.path().string()), png) << name;
  }
}

}  // namespace
