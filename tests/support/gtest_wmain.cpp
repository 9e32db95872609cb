// The Windows build links every program for a wmain entry; GoogleTest's own
// main would never be called there.
#include <gtest/gtest.h>

int wmain(int argc, wchar_t** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
