// The frame record of pixel data: frames in memory and deferred frames read from their stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "DCM_Attributes.h"
#include "Exception.h"

namespace {

// Copies the listed bytes into an owning heap array of the same length, the buffer form that
// TDicomImageData takes with its size.
std::unique_ptr<uint8_t[]> Bytes(std::initializer_list<uint8_t> values) {
  auto buffer = std::make_unique<uint8_t[]>(values.size());
  std::copy(values.begin(), values.end(), buffer.get());
  return buffer;
}

// A memory stream holding 0, 1, 2, ... 99.
class ImageDataStream : public ::testing::Test {
 protected:
  void SetUp() override {
    // Byte n of the stream holds the value n, so the first byte a frame reads shows which offset
    // it was read from.
    for (uint8_t i = 0; i < 100; ++i) Source.Write(&i, 1);
  }
  TMemoryStream Source;
};

TEST(ImageData, FrameInMemoryKeepsItsBuffer) {
  TDicomImageData frame(0x2002, Bytes({1, 2, 3}), 3);
  EXPECT_FALSE(frame.Deferred);
  EXPECT_FALSE(frame.Decoded);
  EXPECT_FALSE(frame.Selected);
  EXPECT_EQ(frame.TransferSyntax, 0x2002);
  ASSERT_NE(frame.GetData(), nullptr);
  EXPECT_EQ(frame.GetData()[2], 3);
  frame.Unload();  // no stream: stays in memory
  EXPECT_FALSE(frame.Deferred);
  EXPECT_NE(frame.GetData(), nullptr);
}

TEST_F(ImageDataStream, DeferredFrameIsReadOnFirstUse) {
  Source.SetPosition(10);
  // CreateDeferred records the current position 10 and the length 20 without reading, and the test
  // expects the stream to be left 20 bytes further on.
  auto frame = TDicomImageData::CreateDeferred(0x2001, &Source, 20);
  EXPECT_EQ(Source.GetPosition(), 30);  // moved past the frame
  EXPECT_TRUE(frame->Deferred);
  EXPECT_EQ(frame->Position, 10);
  EXPECT_EQ(frame->Length, 20);
  EXPECT_EQ(frame->Size, 20);
  EXPECT_EQ(frame->Data, nullptr);

  // Moving the reader to 77 shows that GetData reads at the recorded offset 10, not at wherever
  // the stream happens to be.
  Source.SetPosition(77);
  const uint8_t* data = frame->GetData();
  ASSERT_NE(data, nullptr);
  EXPECT_FALSE(frame->Deferred);
  EXPECT_EQ(data[0], 10);
  EXPECT_EQ(data[19], 29);
  EXPECT_EQ(Source.GetPosition(), 77);  // the reader's position is left alone
  EXPECT_EQ(frame->GetData(), data);    // read once
}

TEST_F(ImageDataStream, UnloadReturnsToTheStoredForm) {
  Source.SetPosition(0);
  auto frame = TDicomImageData::CreateDeferred(0x2004, &Source, 8);
  frame->GetData();
  // A decoder replaces the buffer by the larger raw frame.
  frame->SetData(std::make_unique<uint8_t[]>(64), 64);
  frame->Decoded = true;
  // Unload on a frame that has a stream drops the decoded 64-byte buffer and restores Size 8 and
  // Deferred, so the next GetData rereads offsets 0..7.
  frame->Unload();
  EXPECT_TRUE(frame->Deferred);
  EXPECT_FALSE(frame->Decoded);
  EXPECT_EQ(frame->Data, nullptr);
  EXPECT_EQ(frame->Size, 8);
  const uint8_t* data = frame->GetData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(frame->Size, 8);
  EXPECT_EQ(data[7], 7);
}

TEST(ImageData, DeferredFrameWithoutStreamHasNoData) {
  // Without a stream, a deferred frame has nothing to read from, and GetData returns null instead
  // of throwing.
  auto frame = TDicomImageData::CreateDeferred(0x2001, nullptr, 16);
  EXPECT_TRUE(frame->Deferred);
  EXPECT_EQ(frame->GetData(), nullptr);
}

TEST_F(ImageDataStream, DeferredFrameBeyondTheStreamRaisesAndStaysDeferred) {
  Source.SetPosition(90);
  auto frame = TDicomImageData::CreateDeferred(0x2001, &Source, 20);
  // Offset 90 plus 20 bytes runs past the 100-byte stream, so the read raises EReadError and
  // leaves the frame deferred with no buffer.
  EXPECT_THROW(frame->GetData(), EReadError);
  EXPECT_TRUE(frame->Deferred);
  EXPECT_EQ(frame->Data, nullptr);
}

}  // namespace
