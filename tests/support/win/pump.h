// The message pump of the Windows tests and their helper programs: the messages waiting for the
// calling thread dispatched, or dispatched for a fixed time. Waiting for a condition while pumping is
// tests::PumpUntil (tests/support/wait.h).
#pragma once
#include <windows.h>

namespace tests {

// Dispatches every message waiting for the calling thread (sent messages are delivered meanwhile).
inline void DispatchWaitingMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// Dispatches the thread's messages for `ms` milliseconds: for a helper program that must keep its
// windows alive for a while, or before a test checks that something did NOT happen.
inline void PumpFor(DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  do {
    DispatchWaitingMessages();
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  } while (GetTickCount64() < end);
  DispatchWaitingMessages();
}

}  // namespace tests
