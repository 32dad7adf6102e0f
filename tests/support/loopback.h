#pragma once
// Loopback facts for tests that talk to the test bed's servers.

#include <string>

namespace quillon_test {

// A loopback port that was free a moment ago: connections to it are refused
// at once.
int RefusedLoopbackPort();

// The test bed's certificate file (ca.pem, other-ca.pem) as a CA bundle path
// for net::SetCaBundleForTesting; "" outside the test bed.
std::string TestCertificate(const char* name);

}  // namespace quillon_test
