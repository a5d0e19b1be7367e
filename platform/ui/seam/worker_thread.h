// A worker thread a dialog starts and polls, as with CreateThread and GetExitCodeThread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace veskor::ui {

inline constexpr std::uint32_t STILL_ACTIVE = 259;

class WorkerThread {
 public:
  WorkerThread() = default;
  // A worker still running keeps the window thread serving its messages until it ends.
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  void Start(std::function<std::uint32_t()> entry);
  bool Started() const { return thread_.joinable() || finished_; }
  // STILL_ACTIVE while the worker runs, then its exit code.
  std::uint32_t GetExitCode() const;
  // Waits for the end of a worker that has reported it (GetExitCode other than STILL_ACTIVE).
  void Join();

 private:
  std::thread thread_;
  std::atomic<bool> finishedFlag_{false};
  std::atomic<std::uint32_t> exitCode_{STILL_ACTIVE};
  bool finished_ = false;
};

}  // namespace veskor::ui
