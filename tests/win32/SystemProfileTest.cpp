#include <gtest/gtest.h>
TEST(SystemProfile, Placeholder) {}
