#include <gtest/gtest.h>

#include <stdexcept>

#include "Exception.h"
#include "Notify.h"

TEST(Exception, AddPrefixPutsTextInFront) {
  Exception e("Unknow Item");
  e.AddPrefix("Read Data Error:");
  EXPECT_EQ(e.Message, "Read Data Error:Unknow Item");
  EXPECT_STREQ(e.what(), "Read Data Error:Unknow Item");
}

TEST(Exception, RaiseWithPrefixKeepsTheDynamicType) {
  try {
    try {
      throw EReadError("Stream read error");
    } catch (...) {
      RaiseWithPrefix("ReadData:");
    }
  } catch (EStreamError& e) {
    EXPECT_NE(dynamic_cast<EReadError*>(&e), nullptr);
    EXPECT_EQ(e.Message, "ReadData:Stream read error");
    return;
  }
  FAIL() << "no exception";
}

TEST(Exception, RaiseWithPrefixWrapsForeignExceptions) {
  try {
    try {
      throw std::runtime_error("boom");
    } catch (...) {
      RaiseWithPrefix("DicomDataset LoadFromStream :");
    }
  } catch (Exception& e) {
    EXPECT_EQ(e.Message, "DicomDataset LoadFromStream :boom");
    return;
  }
  FAIL() << "no exception";
}

TEST(Notify, ReplaceableSinkAndRestore) {
  std::string seen;
  TMessageNotifier previous = SetMessageNotifier([&](const std::string& t) { seen = t; });
  NotifyMessage("Error allocating memory!");
  EXPECT_EQ(seen, "Error allocating memory!");
  TMessageNotifier mine = SetMessageNotifier(previous);
  EXPECT_TRUE(static_cast<bool>(mine));
}
