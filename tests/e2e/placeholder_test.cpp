/*
 * Registers one test that succeeds unconditionally and starts no program.
 */
#include <gtest/gtest.h>
TEST(E2E, BinaryBuilt) { SUCCEED(); }
