// A later start of the program, as far as the handing over of its files goes: FileHandoff's
// start on a thread of its own, since it blocks until the program serving, on the test's
// thread, has answered.
#pragma once

#include <gtest/gtest.h>

#include <QStringList>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>

#include "ui/file_handoff.h"

class LaterStart {
 public:
  LaterStart(const QString& channel, const QStringList& files)
      : thread_(QThread::create([this, channel, files] {
          FileHandoff handoff(channel);
          outcome_ = handoff.start(files);
          done_ = true;
        })) {
    thread_->start();
  }
  ~LaterStart() { thread_->wait(); }

  // Answers the test thread's events (the server's among them) until the start has ended,
  // and tells how it did.
  FileHandoff::Start outcome() {
    EXPECT_TRUE(QTest::qWaitFor([this] { return done_.load(); }, 30'000));
    thread_->wait();
    return outcome_;
  }

 private:
  std::atomic<bool> done_{false};
  FileHandoff::Start outcome_ = FileHandoff::Start::Alone;
  std::unique_ptr<QThread> thread_;
};
