// A recorder of the messages the engine posts through its window platform (from any thread: players'
// and waveform outputs' threads post too), each with the time it was posted, for the control's tests.
#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace control::element_test {

struct PostedMessage {
  void* window;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
  std::chrono::steady_clock::time_point at{};
};

class PostedMessages {
 public:
  // The window platform's postMessage slot.
  static void Post(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    std::lock_guard<std::mutex> g(Mutex());
    List().push_back({window, message, wParam, lParam, std::chrono::steady_clock::now()});
  }
  // The messages of one kind posted so far (kept).
  static std::vector<PostedMessage> Of(uint32_t message) {
    std::lock_guard<std::mutex> g(Mutex());
    std::vector<PostedMessage> found;
    for (const PostedMessage& p : List()) {
      if (p.message == message) found.push_back(p);
    }
    return found;
  }
  // All messages posted since the last call (taken).
  static std::vector<PostedMessage> Take() {
    std::lock_guard<std::mutex> g(Mutex());
    std::vector<PostedMessage> taken;
    taken.swap(List());
    return taken;
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<PostedMessage>& List() {
    static std::vector<PostedMessage> list;
    return list;
  }
};

}  // namespace control::element_test
