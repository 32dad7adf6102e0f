#pragma once
// This process's committed private memory, as the window tests and the
// window benchmark measure it.

#include <cstddef>

namespace quillon_test {

// Bytes of private memory committed by this process. Wine leaves
// PrivateUsage at 0; its PagefileUsage is the same commit charge.
size_t PrivateBytes();

}  // namespace quillon_test
