// The tables' tests run with the window layer's message boxes, hourglass and timer installed, as a
// program does at start-up, so that they answer the boxes from the robot's queue or a DialogScript.
#include <gtest/gtest.h>

#include "ClientDialogs.h"

namespace {

class WindowLayer : public ::testing::Environment {
 public:
  void SetUp() override { RegisterClientDialogs(); }
};

[[maybe_unused]] ::testing::Environment* const kWindowLayer =
    ::testing::AddGlobalTestEnvironment(new WindowLayer);

}  // namespace
