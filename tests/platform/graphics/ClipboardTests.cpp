// The process's clipboard: text or one picture, put and taken back as a 32-bit bitmap or as a platform bitmap.
#include <gtest/gtest.h>

#include <memory>

#include "DCM32.h"
#include "Graphics.h"
#include "Picture.h"

namespace {

TEST(Clipboard, HoldsTextOrAPictureAndRefusesAMissingPicture) {
  TClipboard& c = Clipboard();
  c.SetAsText("Kestra");
  EXPECT_TRUE(c.HasFormat(CF_TEXT));
  EXPECT_FALSE(c.HasFormat(CF_BITMAP));
  EXPECT_EQ(c.GetAsText(), "Kestra");
  TVemBitmap32 picture;
  picture.SetSize(2, 2);
  picture.GetBits()[3] = 0x80123456;
  c.Assign(picture);
  EXPECT_FALSE(c.HasFormat(CF_TEXT));
  EXPECT_TRUE(c.HasFormat(CF_BITMAP));
  EXPECT_EQ(c.GetAsText(), "");
  picture.GetBits()[3] = 0;  // the clipboard keeps its own copy
  TVemBitmap32 back;
  c.AssignTo(back);
  EXPECT_EQ(back.GetPixelS(1, 1), 0x80123456u);  // unchanged, alpha included
  // The same picture as a platform bitmap, for the graphics that read the clipboard.
  ASSERT_NE(c.GetBitmap(), nullptr);
  EXPECT_EQ(c.GetBitmap()->GetWidth(), 2);
  EXPECT_EQ(c.GetBitmap()->GetPixelColor32(1, 1), 0xFF123456u);

  c.SetAsText("again");
  EXPECT_EQ(c.GetBitmap(), nullptr);  // text replaces the picture
  try {
    c.AssignTo(back);
    FAIL();
  } catch (const EInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "Clipboard does not hold a picture");
  }
}

TEST(Clipboard, APlatformBitmapComesBackOpaqueAsA32BitBitmap) {
  TClipboard& c = Clipboard();
  c.SetAsText("text");
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetSize(3, 2);
  bitmap->GetScanLine(1)[6] = 0x11;  // blue of (2, 1)
  bitmap->GetScanLine(1)[7] = 0x22;
  bitmap->GetScanLine(1)[8] = 0x33;
  c.SetBitmap(std::move(bitmap));
  EXPECT_FALSE(c.HasFormat(CF_TEXT));
  ASSERT_TRUE(c.HasFormat(CF_BITMAP));
  TVemBitmap32 back;
  c.AssignTo(back);
  ASSERT_EQ(back.GetWidth(), 3);
  EXPECT_EQ(back.GetPixelS(2, 1), 0xFF332211u);
  EXPECT_EQ(back.GetPixelS(0, 0), 0xFFFFFFFFu);  // a new bitmap is white
  c.Clear();
  EXPECT_FALSE(c.HasFormat(CF_BITMAP));
}

}  // namespace
