// The program's clipboard: text or one picture, put and taken back as a 32-bit bitmap or as a platform
// bitmap; with a desktop clipboard, what is put is offered to other programs and what they hold is read.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DCM32.h"
#include "Graphics.h"
#include "HookGuard.h"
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

// A desktop clipboard that records what the program offers and holds what "another program" put.
struct TFakeDesktop : TDesktopClipboard {
  std::vector<std::string> Offered;  // "text:...", "picture:WxH", "nothing"
  std::shared_ptr<const TBitmap> OfferedPicture;
  bool Holds = false;
  std::optional<std::string> OtherText;
  std::shared_ptr<const TBitmap> OtherPicture;
  int Reads = 0;

  void OfferText(const std::string& Text) override {
    Offered.push_back("text:" + Text);
    Holds = true;
  }
  void OfferPicture(std::shared_ptr<const TBitmap> Picture) override {
    Offered.push_back("picture:" + std::to_string(Picture->GetWidth()) + "x" +
                      std::to_string(Picture->GetHeight()));
    OfferedPicture = std::move(Picture);
    Holds = true;
  }
  void OfferNothing() override {
    Offered.push_back("nothing");
    Holds = true;
  }
  bool HoldsOwnOffer() override { return Holds; }
  bool Offers(uint16_t Format) override {
    ++Reads;
    return Format == CF_TEXT ? OtherText.has_value() : OtherPicture != nullptr;
  }
  std::optional<std::string> ReadText() override {
    ++Reads;
    return OtherText;
  }
  std::unique_ptr<TBitmap> ReadPicture() override {
    ++Reads;
    if (!OtherPicture) return nullptr;
    auto copy = std::make_unique<TBitmap>();
    TVemBitmap32 through;
    through.Assign(*OtherPicture);
    through.AssignTo(*copy);
    return copy;
  }
};

TEST(Clipboard, OffersWhatIsPutAndReadsWhatAnotherProgramHolds) {
  auto desktop = std::make_shared<TFakeDesktop>();
  HookGuard<std::shared_ptr<TDesktopClipboard>> installed(SetDesktopClipboard, desktop);
  TClipboard& c = Clipboard();

  // What the program puts is offered, and read back from its own content while the offer holds.
  c.SetAsText("Kestra");
  TVemBitmap32 picture;
  picture.SetSize(3, 2);
  picture.GetBits()[4] = 0x40A0B0C0;
  c.Assign(picture);
  EXPECT_EQ(desktop->Offered, (std::vector<std::string>{"text:Kestra", "picture:3x2"}));
  ASSERT_NE(desktop->OfferedPicture, nullptr);
  EXPECT_EQ(desktop->OfferedPicture->GetPixelColor32(1, 1), 0xFFA0B0C0u);  // opaque for other programs
  TVemBitmap32 back;
  c.AssignTo(back);
  EXPECT_EQ(back.GetPixelS(1, 1), 0x40A0B0C0u);
  EXPECT_EQ(desktop->Reads, 0);

  // Another program takes the clipboard: its content answers, not what the program put last.
  desktop->Holds = false;
  desktop->OtherText = "from another program";
  EXPECT_TRUE(c.HasFormat(CF_TEXT));
  EXPECT_FALSE(c.HasFormat(CF_BITMAP));
  EXPECT_EQ(c.GetAsText(), "from another program");
  EXPECT_EQ(c.GetBitmap(), nullptr);
  EXPECT_THROW(c.AssignTo(back), EInvalidOperation);
  auto other = std::make_shared<TBitmap>();
  other->SetSize(2, 2);
  other->GetScanLine(1)[3] = 0x10;  // blue of (1, 1)
  desktop->OtherText.reset();
  desktop->OtherPicture = other;
  EXPECT_FALSE(c.HasFormat(CF_TEXT));
  EXPECT_EQ(c.GetAsText(), "");
  ASSERT_TRUE(c.HasFormat(CF_BITMAP));
  ASSERT_NE(c.GetBitmap(), nullptr);
  EXPECT_EQ(c.GetBitmap()->GetPixelColor32(1, 1), 0xFFFFFF10u);
  c.AssignTo(back);
  EXPECT_EQ(back.GetWidth(), 2);
  EXPECT_EQ(back.GetPixelS(1, 1), 0xFFFFFF10u);

  // Clear empties the clipboard for every program.
  c.Clear();
  EXPECT_EQ(desktop->Offered.back(), "nothing");
  EXPECT_FALSE(c.HasFormat(CF_TEXT));
  EXPECT_FALSE(c.HasFormat(CF_BITMAP));
}

}  // namespace
