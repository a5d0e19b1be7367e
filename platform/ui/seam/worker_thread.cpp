#include "platform/ui/seam/worker_thread.h"

#include "platform/ui/seam/dialog_window.h"

namespace veskor::ui {

WorkerThread::~WorkerThread() {
  if (!thread_.joinable()) return;
  // The worker may be waiting for this thread to take a progress position.
  while (!finishedFlag_.load()) ServeMessages(10);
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
