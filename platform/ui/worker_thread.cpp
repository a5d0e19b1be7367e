#include "platform/ui/worker_thread.h"

#include <QCoreApplication>

namespace veskor::ui {

WorkerThread::~WorkerThread() {
  if (!thread_.joinable()) return;
  // The worker may be waiting for this thread to take a progress position.
  while (!finishedFlag_.load()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  thread_.join();
}

void WorkerThread::Start(std::function<std::uint32_t()> entry) {
  thread_ = std::thread([this, entry = std::move(entry)] {
    exitCode_ = entry();
    finishedFlag_ = true;
  });
}

std::uint32_t WorkerThread::GetExitCode() const {
  return finishedFlag_.load() ? exitCode_.load() : STILL_ACTIVE;
}

void WorkerThread::Join() {
  if (thread_.joinable() && finishedFlag_.load()) {
    thread_.join();
    finished_ = true;
  }
}

}  // namespace veskor::ui
