/*
 * Checks the dynamic-library wrappers: a library given by absolute path loads and yields a working
 * symbol, while empty, bare, missing or non-library paths and null handles give null or false.
 */
#include <gtest/gtest.h>

#include "Libraries.h"
#include "TempFolder.h"

TEST(Libraries, LoadByAbsolutePathLookUpAndFree) {
  HMODULE lib = LoadLibrary(KESTRA_TEST_PLUGIN);
  ASSERT_NE(lib, nullptr);
  using AddFn = int (*)(int, int);
  const auto add = reinterpret_cast<AddFn>(GetProcAddress(lib, "kestra_test_add"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 40), 42);
  // An unknown symbol in a library that did load gives null rather than raising.
  EXPECT_EQ(GetProcAddress(lib, "no_such_symbol"), nullptr);
  EXPECT_TRUE(FreeLibrary(lib));
}

TEST(Libraries, WhatCannotBeLoadedAnswersNoHandle) {
  TempFolder dir;
  EXPECT_EQ(LoadLibrary(""), nullptr);
  EXPECT_EQ(LoadLibrary("libc.so.6"), nullptr);  // a bare name is never searched for
  EXPECT_EQ(LoadLibrary(dir / "missing.so"), nullptr);
  EXPECT_EQ(LoadLibrary(dir.Write("fake.so", "not a library")), nullptr);
  EXPECT_EQ(GetProcAddress(nullptr, "kestra_test_add"), nullptr);
  EXPECT_FALSE(FreeLibrary(nullptr));
}
