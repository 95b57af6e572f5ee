/*
 * Drives one non-blocking TCP descriptor, with poll supplying the timeouts. Connect must come
 * first: it creates the descriptor that Send and Receive wait on and the destructor closes.
 * Timeouts and errors look alike to the caller, false or -1.
 */
#include "tests/control/smtp_posix_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace control {

PosixSmtpSocket::~PosixSmtpSocket() {
  if (fd_ >= 0) close(fd_);
}

bool PosixSmtpSocket::Wait(short events, uint32_t timeoutMs) {
  pollfd p{fd_, events, 0};
  int ready = poll(&p, 1, static_cast<int>(timeoutMs));
  return ready == 1 && (p.revents & events) != 0;
}

bool PosixSmtpSocket::Connect(const uint8_t address[4], uint16_t port, uint32_t timeoutMs) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  std::memcpy(&server.sin_addr, address, 4);
  if (connect(fd_, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0) return true;
  if (errno != EINPROGRESS || !Wait(POLLOUT, timeoutMs)) return false;
  // Writable only means the attempt has ended; SO_ERROR tells how, with 0 for connected.
  int error = 0;
  socklen_t length = sizeof error;
  return getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

int32_t PosixSmtpSocket::Send(const char* data, uint32_t size, uint32_t timeoutMs) {
  if (!Wait(POLLOUT, timeoutMs)) return -1;
  // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE and end
  // the test process.
  ssize_t sent = send(fd_, data, size, MSG_NOSIGNAL);
  return sent > 0 ? static_cast<int32_t>(sent) : -1;
}

int32_t PosixSmtpSocket::Receive(char* buffer, uint32_t size, uint32_t timeoutMs) {
  if (!Wait(POLLIN, timeoutMs)) return -1;
  ssize_t received = recv(fd_, buffer, size, 0);
  // 0 passes through as the peer's orderly close, distinct from -1.
  return received >= 0 ? static_cast<int32_t>(received) : -1;
}

}  // namespace control
