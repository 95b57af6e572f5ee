// The SMTP socket of the control's mail over POSIX sockets, for the native tests that talk to a real
// mail server on 127.0.0.1 (the control itself uses Windows Sockets, control/win/mail_win.h). Waits
// are poll() calls with the given timeouts.
#pragma once
#include "control/smtp.h"

namespace control {

class PosixSmtpSocket : public SmtpSocket {
 public:
  ~PosixSmtpSocket() override;
  bool Connect(const uint8_t address[4], uint16_t port, uint32_t timeoutMs) override;
  int32_t Send(const char* data, uint32_t size, uint32_t timeoutMs) override;
  int32_t Receive(char* buffer, uint32_t size, uint32_t timeoutMs) override;

 private:
  bool Wait(short events, uint32_t timeoutMs);
  int fd_ = -1;
};

}  // namespace control
