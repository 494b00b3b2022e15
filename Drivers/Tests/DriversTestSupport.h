// What the transport tests share: the debug texts of a test, and the
// process's thread count.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "FDebug.h"

namespace driverstest {

// Every debug text while it lives, joined.
class DebugLog {
 public:
  DebugLog() {
    previous_ = SetDebugPrintSink([this](const char* text) {
      std::lock_guard<std::mutex> guard(mutex_);
      text_ += text;
    });
  }
  ~DebugLog() { SetDebugPrintSink(previous_); }
  DebugLog(const DebugLog&) = delete;
  DebugLog& operator=(const DebugLog&) = delete;

  std::string Text() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return text_;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    text_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
  FDebugPrintSink previous_;
};

// The threads of this process, as /proc/self/task lists them.
inline std::size_t ThreadCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// Whether the thread count reaches `expected` within a few seconds: an ended
// thread leaves the list a moment after it was joined.
inline bool ThreadCountBecomes(std::size_t expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (ThreadCount() != expected) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace driverstest
