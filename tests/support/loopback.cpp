/*
 * Gives tests a loopback port that has no listener, and the path of a test-bed certificate taken
 * from QUILLON_TEST_CERTS.
 */
#include "tests/support/loopback.h"

#include <winsock2.h>
#include <windows.h>

#include <cstdlib>

namespace quillon_test {

int RefusedLoopbackPort() {
  WSADATA wsa;
  ::WSAStartup(MAKEWORD(2, 2), &wsa);
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 lets bind choose a free port, which getsockname reads back; the socket is closed
  // without listening, so connections to that port are refused.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  ::closesocket(s);
  return ntohs(address.sin_port);
}

std::string TestCertificate(const char* name) {
  const char* folder = std::getenv("QUILLON_TEST_CERTS");
  return folder ? std::string(folder) + "\\" + name : std::string();
}

}  // namespace quillon_test
