#pragma once
// What the socket workers share: the wake and stop event fds, name lookup and the connect wait.

#include <cstdint>

namespace pdcvt::socket_worker {

constexpr int kReceiveSize = 8192;
constexpr int kConnectTimeoutMs = 10000;

int MakeEventFd();
void SignalFd(int fd);
void DrainFd(int fd);
void CloseFd(int& fd);
// The first IPv4 address of `host` as dotted text; false when it has none.
bool ResolveIPv4(const char* host, char address[17]);
// Copies at most 16 characters of dotted text.
void CopyAddress(char address[17], const char* text);

// A non-blocking stream socket connected to address:port: 0 with the socket in `fd`, or the
// close reason (0, 3, 6, 7, 10). Every wait also watches `stopFd`.
int Connect(const char* address, int32_t port, int stopFd, int timeoutMs, int& fd);

}  // namespace pdcvt::socket_worker
