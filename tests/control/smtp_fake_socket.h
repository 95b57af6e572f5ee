// A scripted SMTP socket for the mail tests: Receive hands out the given chunks one per call (then
// reports a timeout, or a closed connection), Send records what the client sent, at most `sendLimit`
// bytes a call, and fails from the `failSendAt`-th call on.
#pragma once
#include <cstring>
#include <deque>
#include <string>

#include "control/smtp.h"

namespace control {

class FakeSmtpSocket : public SmtpSocket {
 public:
  std::deque<std::string> replies;  // one chunk per Receive
  bool closeAtEnd = false;          // after the chunks: 0 (closed) instead of -1 (timeout)
  bool connectFails = false;
  uint32_t sendLimit = 0xFFFFFFFFu;
  int failSendAt = -1;  // the Send call (from 0) that fails first, -1 none
  std::string sent;
  int sendCalls = 0;
  uint16_t port = 0;
  uint8_t address[4] = {};

  bool Connect(const uint8_t to[4], uint16_t toPort, uint32_t) override {
    std::memcpy(address, to, 4);
    port = toPort;
    return !connectFails;
  }
  int32_t Send(const char* data, uint32_t size, uint32_t) override {
    if (failSendAt >= 0 && sendCalls >= failSendAt) return -1;
    ++sendCalls;
    uint32_t n = size < sendLimit ? size : sendLimit;
    sent.append(data, n);
    return static_cast<int32_t>(n);
  }
  int32_t Receive(char* buffer, uint32_t size, uint32_t) override {
    if (replies.empty()) return closeAtEnd ? 0 : -1;
    std::string& chunk = replies.front();
    uint32_t n = chunk.size() < size ? static_cast<uint32_t>(chunk.size()) : size;
    std::memcpy(buffer, chunk.data(), n);
    chunk.erase(0, n);
    if (chunk.empty()) replies.pop_front();
    return static_cast<int32_t>(n);
  }
};

}  // namespace control
