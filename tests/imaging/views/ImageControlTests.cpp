/*
 * Tests an image control, its paint stages, an update bracket, thumbnail items and their
 * collection, and a paint box: first on objects without a window, then on a control shown in a
 * form. The control tests set bounds, bitmap, scale mode, scale, alignment and offsets, then read
 * back what the control derives from them: the picture's size and rectangle, the fixed-point cache
 * and the painted buffer. The bracket tests use a target whose EndUpdate throws, to show where
 * that error goes on each way out of a scope. The window tests run under a manual clock and use a
 * robot to read screen pixels, click and move the pointer.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "Clock.h"
#include "DCM32_Image.h"
#include "Forms.h"
#include "TestRobot.h"

namespace {

// An image control without parent or owner, with its bitmap filled in one colour.
struct ImageFixture : ::testing::Test {
  // Made with no owner, so each test starts from a fresh control with its defaults, and the
  // fixture destroys it when the test ends.
  std::unique_ptr<TVemCustomImage32> Image = std::make_unique<TVemCustomImage32>(nullptr);

  // Resizing comes before filling so that the fill covers the whole new size; the resize alone is
  // what fires the control's bitmap-resize event.
  void SetBitmap(int Width, int Height, TColor32 Fill = 0xFF102030) {
    Image->GetBitmap().SetSize(Width, Height);
    Image->GetBitmap().FillRectS(0, 0, Width, Height, Fill);
  }
};

using ImageControl = ImageFixture;

TEST_F(ImageControl, StartsWithItsDefaults) {
  // The control starts 192 x 192, and the buffer checked at the end of this test follows that
  // size.
  EXPECT_EQ(Image->GetWidth(), 192);
  EXPECT_EQ(Image->GetHeight(), 192);
  EXPECT_EQ(Image->GetScaleX(), 1.0f);
  EXPECT_EQ(Image->GetScaleY(), 1.0f);
  EXPECT_EQ(Image->GetScaleMode(), smNormal);
  EXPECT_EQ(Image->GetBitmapAlign(), 0);
  EXPECT_TRUE(Image->GetWhiteBorder());
  EXPECT_FALSE(Image->GetHighlighted());
  ASSERT_EQ(Image->GetPaintStages().Count(), 2);
  EXPECT_EQ(Image->GetPaintStages().GetItem(0)->Stage, PST_CLEAR_BACKGND);
  EXPECT_EQ(Image->GetPaintStages().GetItem(1)->Stage, PST_DRAW_BITMAP);
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(Image->GetPaintStages().GetItem(i)->DesignTime);
    EXPECT_TRUE(Image->GetPaintStages().GetItem(i)->RunTime);
  }
  EXPECT_EQ(Image->GetBuffer().GetWidth(), 192);
  EXPECT_EQ(Image->GetBuffer().GetHeight(), 192);
}

// A stage added by hand is on only at run time, unlike the control's two default stages, which are
// on at both design and run time.
TEST(PaintStages, NewStageHasTheRecordDefaults) {
  TVemPaintStages stages;
  TPaintStage* s = stages.Add();
  EXPECT_FALSE(s->DesignTime);
  EXPECT_TRUE(s->RunTime);
  EXPECT_EQ(s->Stage, 0u);
  EXPECT_EQ(s->Parameter, 0u);
  EXPECT_EQ(stages.Count(), 1);
  stages.Clear();
  EXPECT_EQ(stages.Count(), 0);
}

TEST_F(ImageControl, SetScaleClampsAndIgnoresTheCurrentValue) {
  int changes = 0, scaleChanges = 0;
  Image->OnChange = [&](TObject*) { ++changes; };
  Image->OnScaleChange = [&](TObject*) { ++scaleChanges; };
  // Zero is raised to the floor of 0.001; the clamped value differs from 1, so both events fire
  // once.
  Image->SetScale(0);
  EXPECT_EQ(Image->GetScaleX(), 0.001f);
  EXPECT_EQ(Image->GetScaleY(), 0.001f);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(scaleChanges, 1);
  // A request of 0.001, or of -5 clamped to 0.001, equals the current scale, so nothing changes
  // and no event fires.
  Image->SetScale(0.001f);
  Image->SetScale(-5);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(scaleChanges, 1);
  // Only the vertical scale changes, which is still a scale change and fires the event a second
  // time.
  Image->SetScaleY(2);
  EXPECT_EQ(Image->GetScaleX(), 0.001f);
  EXPECT_EQ(Image->GetScaleY(), 2.0f);
  EXPECT_EQ(scaleChanges, 2);
}

TEST_F(ImageControl, SetScaleKeepsTheCentreWhenPlacedByOffsets) {
  SetBitmap(100, 50);
  // Alignment 3 places the picture by its offsets, the mode in which a scale change shifts them by
  // Trunc((old - new scale) x bitmap side) div 2.
  Image->SetBitmapAlign(3);
  Image->SetOffsetHorz(10);
  Image->SetOffsetVert(20);
  Image->SetScale(0.5f);
  // Trunc(0.5 x 100) div 2 = 25 and Trunc(0.5 x 50) div 2 = 12.
  EXPECT_EQ(Image->GetOffsetHorz(), 35.0f);
  EXPECT_EQ(Image->GetOffsetVert(), 32.0f);
  Image->SetScale(0.75f);
  // Trunc(-0.25 x 100) div 2 = -12, Trunc(-12.5) div 2 = -6.
  EXPECT_EQ(Image->GetOffsetHorz(), 23.0f);
  EXPECT_EQ(Image->GetOffsetVert(), 26.0f);
}

// At scale 2 an offset h is allowed while h / 2 stays strictly inside half the bitmap: 99 / 2 =
// 49.5 < 50 is kept, while 100 / 2 = 50 is refused; vertically, 49 / 2 = 24.5 < 25 is kept and 50
// / 2 = 25 is refused.
TEST_F(ImageControl, SetOffsetsOnlyWithinHalfTheBitmap) {
  SetBitmap(100, 50);
  Image->SetScale(2);
  struct Case {
    float Horz, Vert;
    bool Accepted;
  };
  // Half the bitmap is 50 x 25 pixels; the offsets count in control pixels, divided by the scale.
  const Case cases[] = {
      {0, 0, true},   {99, 49, true},   {-99, -49, true}, {100, 0, false},
      {0, 50, false}, {-100, 0, false}, {0, -50, false},  {99.9f, 49.9f, true},
  };
  for (const Case& c : cases) {
    // Each case starts from (7, 3), which is inside the range at scale 2. A refused pair therefore
    // shows as (7, 3) kept, and the cases with one bad side prove that the pair is refused whole.
    Image->SetOffsets(7, 3);
    Image->SetOffsets(c.Horz, c.Vert);
    if (c.Accepted) {
      EXPECT_EQ(Image->GetOffsetHorz(), c.Horz) << c.Horz << "," << c.Vert;
      EXPECT_EQ(Image->GetOffsetVert(), c.Vert) << c.Horz << "," << c.Vert;
    } else {
      EXPECT_EQ(Image->GetOffsetHorz(), 7.0f) << c.Horz << "," << c.Vert;
      EXPECT_EQ(Image->GetOffsetVert(), 3.0f) << c.Horz << "," << c.Vert;
    }
  }
}

// An empty bitmap leaves no range for offsets, so (1, 1) is refused and both stay 0.
TEST_F(ImageControl, SetOffsetsWithAnEmptyBitmapChangesNothing) {
  Image->SetOffsets(0, 0);
  Image->SetOffsets(1, 1);
  EXPECT_EQ(Image->GetOffsetHorz(), 0.0f);
  EXPECT_EQ(Image->GetOffsetVert(), 0.0f);
}

// smResize uses fx = W / BW and fy = H / BH and sizes by the smaller factor. Example: the
// smOptimal 400 x 100 bitmap in a 100 x 200 control has fx 0.25 and fy 2, which gives width 100
// and height Round(100 x 0.25) = 25.
TEST_F(ImageControl, BitmapSizeByScaleMode) {
  struct Case {
    TScaleMode Mode;
    float Scale;
    int W, H, BW, BH;
    TSize Expected;
  };
  const Case cases[] = {
      {smNormal, 1, 300, 200, 100, 50, {100, 50}},
      {smStretch, 1, 300, 200, 100, 50, {300, 200}},
      {smScale, 1.5f, 300, 200, 100, 50, {150, 75}},
      {smScale, 0.25f, 300, 200, 10, 10, {2, 2}},  // 2.5 rounds to even
      {smScale, 0.001f, 300, 200, 100, 100, {0, 0}},
      // fx 2 >= fy 1: width Round(1 x 100), height H.
      {smResize, 1, 200, 100, 100, 100, {100, 100}},
      // fx 0.5 < fy 2: width W, height Round(100 x 0.5).
      {smResize, 1, 100, 400, 200, 100, {100, 50}},
      {smOptimal, 1, 300, 200, 100, 50, {100, 50}},         // fits: as smNormal
      {smOptimal, 1, 100, 200, 400, 100, {100, 25}},        // too wide: as smResize
      {smOptimalScaled, 2, 300, 200, 100, 50, {200, 100}},  // the scaled picture fits: as smScale
      {smOptimalScaled, 3, 300, 200, 100, 50, {300, 150}},  // does not: as smResize
  };
  for (const Case& c : cases) {
    // Bounds, bitmap, mode and scale are all set anew in each case, so no case depends on the one
    // before it.
    Image->SetBounds(0, 0, c.W, c.H);
    SetBitmap(c.BW, c.BH);
    Image->SetScaleMode(c.Mode);
    Image->SetScale(c.Scale);
    EXPECT_EQ(Image->GetBitmapSize(), c.Expected) << "mode " << c.Mode << " scale " << c.Scale;
  }
}

TEST_F(ImageControl, BitmapSizeIsZeroWithoutBitmapOrControlArea) {
  EXPECT_EQ(Image->GetBitmapSize(), (TSize{0, 0}));
  SetBitmap(10, 10);
  // A control with no width or no height gives a zero size, even in smNormal, which would
  // otherwise report the bitmap's own 10 x 10.
  Image->SetBounds(0, 0, 0, 50);
  EXPECT_EQ(Image->GetBitmapSize(), (TSize{0, 0}));
  Image->SetBounds(0, 0, 50, 0);
  EXPECT_EQ(Image->GetBitmapSize(), (TSize{0, 0}));
}

TEST_F(ImageControl, BitmapRectByAlignment) {
  Image->SetBounds(0, 0, 300, 200);
  SetBitmap(100, 50);
  // Alignment 1 centres the picture: (300 - 100) / 2 = 100 and (200 - 50) / 2 = 75.
  Image->SetBitmapAlign(1);
  EXPECT_EQ(Image->GetBitmapRect(), (TRect{100, 75, 200, 125}));
  // UpdateCache copies the current rectangle into the cache, which is read back through its own
  // getter.
  Image->UpdateCache();
  EXPECT_EQ(Image->GetCachedBitmapRect(), (TRect{100, 75, 200, 125}));
  Image->SetBitmapAlign(0);
  EXPECT_EQ(Image->GetBitmapRect(), (TRect{0, 0, 100, 50}));
  Image->SetBitmapAlign(2);
  EXPECT_EQ(Image->GetBitmapRect(), (TRect{0, 0, 100, 50}));
  Image->SetBitmapAlign(3);
  Image->SetOffsetHorz(2.5f);  // ties to even
  Image->SetOffsetVert(-3.5f);
  // Round(2.5) = 2 and Round(-3.5) = -4, and the 100 x 50 size is added to that corner.
  EXPECT_EQ(Image->GetBitmapRect(), (TRect{2, -4, 102, 46}));
  // With no pixels the rectangle is empty, even though the offsets are still set.
  Image->GetBitmap().SetSize(0, 0);
  EXPECT_EQ(Image->GetBitmapRect(), (TRect{}));
}

// Shifts are whole pixels, while scales are 16.16 fixed point: 2 x 65536 = 131072, and the
// reciprocal is 65536 / 2 = 32768.
TEST_F(ImageControl, CacheHoldsTheFixedPointTransformation) {
  Image->SetBounds(0, 0, 300, 200);
  SetBitmap(100, 50);
  Image->SetScaleMode(smScale);
  Image->SetScale(2);
  Image->SetBitmapAlign(3);
  Image->SetOffsetHorz(10);
  Image->SetOffsetVert(-20);
  // The setters alone never make the cache valid; only UpdateCache does.
  EXPECT_FALSE(Image->GetCacheValid());
  Image->UpdateCache();
  EXPECT_TRUE(Image->GetCacheValid());
  EXPECT_EQ(Image->GetCachedShiftX(), 10);
  EXPECT_EQ(Image->GetCachedShiftY(), -20);
  EXPECT_EQ(Image->GetCachedScaleX(), 2 * 65536);
  EXPECT_EQ(Image->GetCachedScaleY(), 2 * 65536);
  EXPECT_EQ(Image->GetCachedRecScaleX(), 32768);
  EXPECT_EQ(Image->GetCachedRecScaleY(), 32768);
  // Every geometry change drops the cache.
  Image->SetOffsetHorz(11);
  EXPECT_FALSE(Image->GetCacheValid());
}

TEST_F(ImageControl, CacheIsTheIdentityWithoutBitmapOrTargetArea) {
  // The identity is no shift and every scale, including the reciprocals, at 65536, which is 1.0 in
  // 16.16.
  auto expectIdentity = [&](const char* what) {
    EXPECT_EQ(Image->GetCachedShiftX(), 0) << what;
    EXPECT_EQ(Image->GetCachedShiftY(), 0) << what;
    EXPECT_EQ(Image->GetCachedScaleX(), 65536) << what;
    EXPECT_EQ(Image->GetCachedScaleY(), 65536) << what;
    EXPECT_EQ(Image->GetCachedRecScaleX(), 65536) << what;
    EXPECT_EQ(Image->GetCachedRecScaleY(), 65536) << what;
  };
  Image->UpdateCache();
  EXPECT_EQ(Image->GetCachedBitmapRect(), (TRect{}));
  expectIdentity("empty bitmap");

  // A picture in a control without width has a target without width: no division by zero.
  SetBitmap(40, 30);
  Image->SetBitmapAlign(3);
  Image->SetOffsetHorz(5);
  // With offset 5 and alignment 3 the cache would otherwise carry a shift; zero width forces the
  // identity instead.
  Image->SetBounds(0, 0, 0, 100);
  Image->UpdateCache();
  expectIdentity("zero-wide control");

  // PaintTo into a rectangle without height, then without width.
  TVemBitmap32 dest;
  dest.SetSize(20, 20);
  Image->SetBounds(0, 0, 100, 100);
  Image->PaintTo(dest, TRect{0, 5, 20, 5});
  Image->PaintTo(dest, TRect{3, 0, 3, 20});
  // A rectangle of zero height or width still leaves the control out of paint-to mode and with its
  // cache invalid.
  EXPECT_FALSE(Image->GetCacheValid());
  EXPECT_FALSE(Image->GetPaintToMode());
}

TEST_F(ImageControl, ChangedFiresOnlyOutsideUpdates) {
  int changes = 0;
  Image->OnChange = [&](TObject* Sender) {
    EXPECT_EQ(Sender, Image.get());
    ++changes;
  };
  // Brackets nest by count, so the change between the two EndUpdate calls is still inside the
  // outer bracket.
  Image->BeginUpdate();
  Image->BeginUpdate();
  Image->SetScaleMode(smStretch);
  Image->EndUpdate();
  Image->SetBitmapAlign(1);
  Image->EndUpdate();
  // Closing the last bracket fires no change for the changes made inside it.
  EXPECT_EQ(changes, 0);
  Image->SetBitmapAlign(2);
  EXPECT_EQ(changes, 1);
  // A surplus EndUpdate throws EAssertionFailed with this message, and the count stays at 0 rather
  // than going below it.
  try {
    Image->EndUpdate();
    FAIL() << "unpaired EndUpdate accepted";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message, "Unpaired EndUpdate call");
  }
  EXPECT_EQ(Image->GetUpdateCount(), 0);
}

TEST_F(ImageControl, AnUpdateBracketClosesOnEveryWayOutAndKeepsTheErrorUnderWay) {
  // A throw inside the bracket closes it; the change events come again afterwards.
  int changes = 0;
  Image->OnChange = [&](TObject*) { ++changes; };
  try {
    // The bracket calls BeginUpdate on construction and closes in its destructor, which runs as
    // the throw unwinds, so the count returns to 0 and the original error reaches the catch
    // unchanged.
    TUpdateBracket update(*Image);
    throw std::runtime_error("rendering failed");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "rendering failed");
  }
  EXPECT_EQ(Image->GetUpdateCount(), 0);
  Image->SetBitmapAlign(2);
  EXPECT_EQ(changes, 1);
}

// A target whose closing fails, as an EndUpdate whose change event raises.
struct FailingClose {
  // Count goes down before the throw, so a final 0 shows that each bracket was closed exactly
  // once.
  int Count = 0;
  void BeginUpdate() { ++Count; }
  void EndUpdate() {
    --Count;
    throw std::logic_error("closing failed");
  }
};

TEST(UpdateBracket, AFailedClosingReachesTheCallerOnlyThroughEnd) {
  // The destructor cannot throw, so an error from EndUpdate can reach the caller only through
  // End().
  static_assert(std::is_nothrow_destructible_v<TUpdateBracket<FailingClose>>);
  FailingClose target;
  // The normal way out ends the bracket: the closing's error reaches the caller, and the bracket is closed.
  try {
    TUpdateBracket update(target);
    // End closes the bracket, and its error propagates from here; a Count of 0 afterwards shows
    // that the destructor did not close the bracket a second time.
    update.End();
    FAIL() << "the failed closing was dropped";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "closing failed");
  }
  EXPECT_EQ(target.Count, 0);
  // The error already under way goes on.
  try {
    TUpdateBracket update(target);
    // The destructor closes the bracket during unwinding, and its logic_error is dropped, so the
    // runtime_error is what arrives.
    throw std::runtime_error("rendering failed");
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "rendering failed");
  }
  EXPECT_EQ(target.Count, 0);
  // A bracket left without End (an early return) is closed quietly.
  EXPECT_NO_THROW({ TUpdateBracket update(target); });
  EXPECT_EQ(target.Count, 0);
}

// A bracket opened and left by a destructor that runs while an error unwinds the stack: its failed closing
// must neither end the program nor replace the error under way.
TEST(UpdateBracketDeathTest, ABracketInADestructorDuringUnwindingDoesNotEndTheProgram) {
  // Its destructor opens and closes a bracket on the failing target, and it runs while the
  // runtime_error is unwinding the stack.
  struct ClosesInDestructor {
    FailingClose& Target;
    ~ClosesInDestructor() { TUpdateBracket update(Target); }
  };
  // The body runs in a child process. If the closing's error left the destructor during unwinding,
  // the process would terminate abnormally instead of exiting with 0.
  EXPECT_EXIT(
      {
        FailingClose target;
        try {
          ClosesInDestructor closes{target};
          throw std::runtime_error("rendering failed");
        } catch (const std::runtime_error& e) {
          // Exit code 0 means both that the original error arrived and that the bracket was
          // closed; exit 2 is reached only if nothing was thrown at all.
          std::exit(std::string(e.what()) == "rendering failed" && target.Count == 0 ? 0 : 1);
        }
        std::exit(2);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ImageControl, BitmapResizeFiresOutsideUpdates) {
  int resizes = 0;
  Image->OnBitmapResize = [&](TObject*) { ++resizes; };
  // Outside an update bracket the event is what an owner relies on; it used to be lost there.
  Image->GetBitmap().SetSize(10, 20);
  EXPECT_EQ(resizes, 1);
  // Only a new size fires the event; drawing into the bitmap does not.
  Image->GetBitmap().FillRectS(0, 0, 5, 5, 0xFFFFFFFF);  // a change without a new size
  EXPECT_EQ(resizes, 1);
  Image->BeginUpdate();
  Image->GetBitmap().SetSize(30, 20);
  Image->EndUpdate();
  // A resize inside the control's own bracket is not reported, not even when the bracket closes.
  EXPECT_EQ(resizes, 1);
  // SetupBitmap brackets the bitmap, not the control: its new size is reported.
  Image->SetBounds(0, 0, 50, 40);
  // SetupBitmap resizes the bitmap to the 50 x 40 viewport, and that resize fires the event.
  Image->SetupBitmap();
  EXPECT_EQ(resizes, 2);
}

TEST_F(ImageControl, PlaceholderCaptionsWhenThereIsNoPicture) {
  Image->SetBounds(0, 0, 200, 100);
  Image->SetColor(clBlack);
  // Counts pixels equal to clGreen on a black background, so the captions, when drawn, are seen in
  // that colour.
  auto greenPixels = [&] {
    int n = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x) n += Image->GetBuffer().GetPixelS(x, y) == Color32(clGreen);
    return n;
  };
  Image->DoPaintBuffer();
  EXPECT_EQ(greenPixels(), 0);  // both captions empty: nothing visible
  VemImagePlaceholderCaption = "No image";
  VemImagePlaceholderSubCaption = "loaded";
  // Without Invalidate, the buffer left valid by the first paint would not be redrawn.
  Image->Invalidate();
  Image->DoPaintBuffer();
  // The captions are globals shared by every test, so they are cleared straight after the paint
  // that needs them.
  VemImagePlaceholderCaption.clear();
  VemImagePlaceholderSubCaption.clear();
  EXPECT_GT(greenPixels(), 20);
}

TEST_F(ImageControl, AutoSizeFollowsTheScaledBitmap) {
  Image->SetBounds(7, 9, 50, 50);
  Image->SetScaleMode(smScale);
  Image->SetScale(2);
  // AutoSize is turned on before the bitmap is set, so the SetBitmap call below is what resizes
  // the control.
  Image->SetAutoSize(true);
  SetBitmap(30, 20);
  // At scale 2 the 30 x 20 bitmap becomes 60 x 40, added to the kept corner (7, 9).
  EXPECT_EQ(Image->GetBoundsRect(), (TRect{7, 9, 67, 49}));
  int w = 0, h = 0;
  EXPECT_TRUE(Image->CanAutoSize(w, h));
  EXPECT_EQ(w, 60);
  EXPECT_EQ(h, 40);
  // A control aligned to the top keeps its width.
  Image->SetAlign(alTop);
  // -1 marks the width left untouched: aligned to the top, the control reports only a height.
  w = h = -1;
  Image->CanAutoSize(w, h);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, 40);
}

TEST_F(ImageControl, SetupBitmapSizesToTheViewport) {
  Image->SetBounds(0, 0, 30, 20);
  // The first argument asks for a fill, and the given colour reaches the last pixel, (29, 19).
  Image->SetupBitmap(true, 0xFF00FF00);
  EXPECT_EQ(Image->GetBitmap().GetWidth(), 30);
  EXPECT_EQ(Image->GetBitmap().GetHeight(), 20);
  EXPECT_EQ(Image->GetBitmap().GetPixelS(29, 19), 0xFF00FF00u);
}

TEST_F(ImageControl, PaintsTheBitmapCentredOverTheBackground) {
  Image->SetBounds(0, 0, 6, 6);
  Image->SetColor(clBlue);
  SetBitmap(2, 2, 0xFF123456);
  Image->SetBitmapAlign(1);
  Image->DoPaintBuffer();
  EXPECT_TRUE(Image->GetBufferValid());
  const TVemBitmap32& b = Image->GetBuffer();
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      // (6 - 2) / 2 = 2, so the centred 2 x 2 picture covers x and y 2 and 3, and every other
      // pixel keeps the control colour.
      const bool inside = x >= 2 && x < 4 && y >= 2 && y < 4;
      EXPECT_EQ(b.GetPixelS(x, y), inside ? 0xFF123456u : Color32(clBlue)) << x << "," << y;
    }
}

TEST_F(ImageControl, TilesTheBitmapOverTheBuffer) {
  Image->SetBounds(0, 0, 5, 3);
  SetBitmap(2, 2, 0xFF000000);
  // One marked pixel in the 2 x 2 tile repeats every 2 pixels, so it lands on even x and y; the 5
  // x 3 buffer cuts off the last column and row of tiles.
  Image->GetBitmap().SetPixelS(0, 0, 0xFFFFFFFF);
  Image->SetBitmapAlign(2);
  Image->DoPaintBuffer();
  const TVemBitmap32& b = Image->GetBuffer();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(b.GetPixelS(x, y), (x % 2 == 0 && y % 2 == 0) ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
}

TEST_F(ImageControl, BorderOfTheCustomStage) {
  Image->SetBounds(0, 0, 8, 6);
  // A third stage follows the two defaults; it draws the border and calls OnPaintStage once per
  // paint.
  Image->GetPaintStages().Add()->Stage = PST_CUSTOM;
  std::vector<unsigned> stages;
  Image->OnPaintStage = [&](TObject*, TVemBitmap32& Buffer, unsigned StageNum) {
    // In a normal paint the handler draws into the control's own buffer.
    EXPECT_EQ(&Buffer, &Image->GetBuffer());
    stages.push_back(StageNum);
  };
  Image->SetColor(clBlack);
  Image->DoPaintBuffer();
  const TVemBitmap32& b = Image->GetBuffer();
  // White by default, on all four edges, the inside untouched.
  for (TPoint p : {TPoint{0, 0}, TPoint{7, 0}, TPoint{0, 5}, TPoint{7, 5}, TPoint{3, 0}, TPoint{0, 3},
                   TPoint{7, 3}, TPoint{3, 5}})
    EXPECT_EQ(b.GetPixelS(p.X, p.Y), 0xFFFFFFFFu) << p.X << "," << p.Y;
  // The control has no bitmap here, so inside the border only the clear-background colour shows.
  EXPECT_EQ(b.GetPixelS(3, 3), Color32(clBlack));
  Image->SetHighlighted(true);
  Image->DoPaintBuffer();
  EXPECT_EQ(b.GetPixelS(3, 0), 0xFFFFFF00u);
  Image->SetHighlighted(false);
  Image->SetWhiteBorder(false);
  // With no white border and no highlight, the edge keeps the background colour.
  Image->DoPaintBuffer();
  EXPECT_EQ(b.GetPixelS(3, 0), Color32(clBlack));
  // Three paints give three calls, each with the same stage number.
  EXPECT_EQ(stages, (std::vector<unsigned>{2, 2, 2}));
}

TEST_F(ImageControl, UnknownAndDesignOnlyStagesAreSkipped) {
  Image->SetBounds(0, 0, 4, 4);
  // An unknown stage number is skipped without an error.
  Image->GetPaintStages().Add()->Stage = 99;
  TPaintStage* designOnly = Image->GetPaintStages().Add();
  designOnly->Stage = PST_CUSTOM;
  // Design-only means off at run time, so neither DoPaintBuffer nor PaintTo calls the handler for
  // this stage.
  designOnly->RunTime = false;
  designOnly->DesignTime = true;
  int fired = 0;
  Image->OnPaintStage = [&](TObject*, TVemBitmap32&, unsigned) { ++fired; };
  Image->DoPaintBuffer();
  TVemBitmap32 dest;
  dest.SetSize(4, 4);
  Image->PaintTo(dest, TRect{0, 0, 4, 4});
  EXPECT_EQ(fired, 0);
}

TEST_F(ImageControl, PaintToDrawsIntoAnotherBitmap) {
  Image->SetColor(clRed);
  Image->SetBounds(0, 0, 4, 4);
  SetBitmap(1, 1, 0xFF00FF00);
  TVemBitmap32 dest;
  dest.SetSize(4, 4);
  bool sawMode = false;
  Image->GetPaintStages().Add()->Stage = PST_CUSTOM;
  Image->SetWhiteBorder(false);
  // During PaintTo, the handler receives the target bitmap instead of the buffer, and the control
  // reports paint-to mode.
  Image->OnPaintStage = [&](TObject*, TVemBitmap32& Buffer, unsigned) {
    EXPECT_EQ(&Buffer, &dest);
    sawMode = Image->GetPaintToMode();
  };
  Image->PaintTo(dest, TRect{1, 1, 3, 3});
  EXPECT_TRUE(sawMode);
  EXPECT_FALSE(Image->GetPaintToMode());
  // Afterwards paint-to mode is off and the cache is invalid, so the cache built for the target
  // rectangle is not kept for the control.
  EXPECT_FALSE(Image->GetCacheValid());
  EXPECT_EQ(dest.GetPixelS(0, 0), Color32(clRed));
  EXPECT_EQ(dest.GetPixelS(1, 1), 0xFF00FF00u);
  EXPECT_EQ(dest.GetPixelS(2, 2), 0xFF00FF00u);
  EXPECT_EQ(dest.GetPixelS(3, 3), Color32(clRed));
}

TEST_F(ImageControl, InvalidateDropsBufferAndCache) {
  // A paint builds the cache as well as the buffer, and Invalidate drops both.
  Image->DoPaintBuffer();
  EXPECT_TRUE(Image->GetBufferValid());
  EXPECT_TRUE(Image->GetCacheValid());
  Image->Invalidate();
  EXPECT_FALSE(Image->GetBufferValid());
  EXPECT_FALSE(Image->GetCacheValid());
}

TEST_F(ImageControl, LoadedFiresInitStages) {
  int fired = 0;
  Image->OnInitStages = [&](TObject*) { ++fired; };
  Image->Loaded();
  EXPECT_EQ(fired, 1);
}

TEST_F(ImageControl, LeftReleaseFreesTheCaptureAndFiresOnMouseUp) {
  std::vector<std::string> calls;
  Image->OnMouseUp = [&](TObject*, TMouseButton Button, TShiftState, int X, int Y) {
    calls.push_back("up " + std::to_string(int(Button)) + " " + std::to_string(X) + "," + std::to_string(Y));
  };
  // A left press captures the pointer for this control.
  Image->MouseDown(mbLeft, ssLeft, 3, 4);
  EXPECT_EQ(GetCaptureControl(), Image.get());
  Image->MouseUp(mbLeft, 0, 5, 6);
  EXPECT_EQ(GetCaptureControl(), nullptr);
  // A right-button release still reaches OnMouseUp; the button appears in the log as its enum
  // value, 0 for left and 1 for right.
  Image->MouseUp(mbRight, 0, 1, 2);
  EXPECT_EQ(calls, (std::vector<std::string>{"up 0 5,6", "up 1 1,2"}));
}

TEST(PaintBox, BufferFollowsTheViewport) {
  TVemCustomPaintBox32 box(nullptr);
  box.SetBounds(0, 0, 40, 30);
  EXPECT_EQ(box.GetBuffer().GetWidth(), 40);
  EXPECT_EQ(box.GetBuffer().GetHeight(), 30);
  // The buffer follows each new size, and a resize leaves it invalid until the next DoPaintBuffer.
  box.SetBounds(0, 0, 10, 5);
  EXPECT_EQ(box.GetBuffer().GetWidth(), 10);
  EXPECT_EQ(box.GetBuffer().GetHeight(), 5);
  EXPECT_FALSE(box.GetBufferValid());
  box.DoPaintBuffer();
  EXPECT_TRUE(box.GetBufferValid());
  box.Invalidate();
  EXPECT_FALSE(box.GetBufferValid());
}

TEST(PaintBox, ArrowKeysAndMouseEnterLeave) {
  TVemCustomPaintBox32 box(nullptr);
  EXPECT_EQ(box.GetDialogCode() & dlgcWantArrows, 0u);
  // Setting this option adds the arrow-key flag to the dialog code.
  box.Options = pboWantArrowKeys;
  EXPECT_NE(box.GetDialogCode() & dlgcWantArrows, 0u);
  std::vector<std::string> events;
  box.OnMouseEnter = [&](TObject*) { events.push_back("enter"); };
  box.OnMouseLeave = [&](TObject*) { events.push_back("leave"); };
  // The enter and leave messages set the in-control flag and fire their events in this order.
  box.CMMouseEnter();
  EXPECT_TRUE(box.GetMouseInControl());
  box.CMMouseLeave();
  EXPECT_FALSE(box.GetMouseInControl());
  EXPECT_EQ(events, (std::vector<std::string>{"enter", "leave"}));
}

// ---- Thumbnail items ----

TEST(ThumbnailItem, DrawInCellFitsAndCentresThePicture) {
  TVemBitmap32Collection items(nullptr);
  auto* item = static_cast<TVemBitmap32ExItem*>(items.Add());
  item->GetBitmap().SetSize(100, 50);
  item->GetBitmap().FillRectS(0, 0, 100, 50, 0xFF0000FF);
  TVemBitmap32 dest;
  dest.SetSize(300, 300);
  dest.FillRectS(0, 0, 300, 300, 0xFF000000);

  // Cell 100 x 200: fx = 100 / 100 = 1 and fy = 200 / 50 = 4, so the picture is 100 x 50. Its top
  // is 20 + (200 - 50) / 2 = 95.
  item->DrawInCell(dest, TRect{10, 20, 110, 220});
  // fx 1 < fy 4: the full cell width, Trunc(50 x 1) high, centred vertically.
  EXPECT_FLOAT_EQ(item->Scale, 1.0f);
  EXPECT_EQ(item->DrawRect, (TRect{10, 95, 110, 145}));
  EXPECT_EQ(item->PosX, 10);
  EXPECT_EQ(item->PosY, 95);
  EXPECT_EQ(dest.GetPixelS(10, 95), 0xFF0000FFu);
  EXPECT_EQ(dest.GetPixelS(10, 94), 0xFF000000u);
  // A number of 0 draws nothing at the top-left.
  EXPECT_EQ(dest.GetPixelS(12, 24), 0xFF000000u);

  // A caption takes 20 pixels off the cell's height: 100 x 30 becomes 100 x 10.
  item->Caption = "A";
  // fx = 1 and fy = 10 / 50 = 0.2, so 0.2 is used: the picture is 20 x 10, centred at x = (100 -
  // 20) / 2 = 40.
  item->DrawInCell(dest, TRect{0, 0, 100, 30});
  EXPECT_FLOAT_EQ(item->Scale, 0.2f);
  EXPECT_EQ(item->DrawRect, (TRect{40, 0, 60, 10}));
}

TEST(ThumbnailItem, NumberIsWrittenInRed) {
  TVemBitmap32ExItem item;
  item.GetBitmap().SetSize(4, 4);
  item.Number = 7;
  TVemBitmap32 dest;
  dest.SetSize(60, 60);
  item.DrawInCell(dest, TRect{0, 0, 60, 60});
  int red = 0;
  // The number is drawn near the top-left corner of the cell, so red pixels are counted only in
  // the 30 x 30 corner.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x)
      if (dest.GetPixelS(x, y) == Color32(clRed)) ++red;
  EXPECT_GT(red, 10);
}

TEST(ThumbnailItem, EmptyBitmapDrawsNothing) {
  TVemBitmap32ExItem item;
  item.Number = 3;
  TVemBitmap32 dest;
  dest.SetSize(10, 10);
  // Even the number is not drawn, and the freshly sized target stays all zero.
  item.DrawInCell(dest, TRect{0, 0, 10, 10});
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(dest.GetPixelS(x, y), 0u);
}

TEST(ThumbnailItem, AssignToCopiesIntoItemsOnly) {
  TVemBitmap32Item a, b;
  a.GetBitmap().SetSize(3, 2);
  a.GetBitmap().SetPixelS(2, 1, 0xFFABCDEF);
  // AssignTo copies both the size and the pixels into another item.
  a.AssignTo(&b);
  EXPECT_EQ(b.GetBitmap().GetWidth(), 3);
  EXPECT_EQ(b.GetBitmap().GetPixelS(2, 1), 0xFFABCDEFu);
  TVemBitmap32 other;
  try {
    // A plain bitmap is not an item, so the call throws EConvertError naming both classes.
    a.AssignTo(&other);
    FAIL() << "assigned to a bitmap";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "Cannot assign a TVemBitmap32Item to a TVemBitmap32");
  }
}

TEST(ThumbnailCollection, AddsItemsOfItsClassAndChecksIndexes) {
  TVemBitmap32 owner;
  TVemBitmap32Collection items(&owner);
  EXPECT_EQ(items.GetOwner(), &owner);
  TVemBitmap32Item* first = items.Add();
  // Add creates the extended item class, not the base class it returns.
  EXPECT_NE(dynamic_cast<TVemBitmap32ExItem*>(first), nullptr);
  EXPECT_EQ(first->GetCollection(), &items);
  items.Add();
  EXPECT_EQ(items.GetCount(), 2);
  EXPECT_EQ(items.GetItem(0), first);
  // Index 2, one past the end, and index -1 both throw EListError.
  EXPECT_THROW(items.GetItem(2), EListError);
  EXPECT_THROW(items.GetItem(-1), EListError);
  items.Delete(0);
  EXPECT_EQ(items.GetCount(), 1);
}

// ---- In a window, through the dispatch ----

struct ImageInWindow : ::testing::Test {
  TManualClock Clock;
  // Declared after Clock and before Robot and Form, so the clock is installed before they are
  // created and is still installed while they are destroyed in reverse order.
  TClockScope ClockScope{Clock};
  TTestRobot Robot;
  std::unique_ptr<TForm> Form = std::make_unique<TForm>(nullptr);
  // Created with the form as owner and parent; the fixture keeps only this pointer and never
  // deletes it.
  TVemCustomImage32* Image = nullptr;

  void SetUp() override {
    Form->SetBounds(10, 10, 200, 150);
    Form->SetColor(clWhite);
    Image = new TVemCustomImage32(Form.get());
    // 60 x 40 at (20, 10): the centred 10 x 10 picture covers control pixels 25 to 34 across and
    // 15 to 24 down.
    Image->SetBounds(20, 10, 60, 40);
    Image->SetColor(clNavy);
    Image->SetParent(Form.get());
    Image->GetBitmap().SetSize(10, 10);
    Image->GetBitmap().FillRectS(0, 0, 10, 10, 0xFFFF8000);
    Image->SetBitmapAlign(1);
    // Everything is set before Show, so the first paint already shows the centred picture.
    Form->Show();
  }
};

TEST_F(ImageInWindow, PaintCopiesTheBufferAndThenTheOverlay) {
  int overlays = 0;
  // The overlay runs after the buffer is copied, so the buffer is already valid when it fires.
  Image->OnGDIOverlay = [&](TObject*) {
    ++overlays;
    EXPECT_TRUE(Image->GetBufferValid());
  };
  EXPECT_EQ(Robot.Pixel(*Image, 0, 0), Color32(clNavy));
  EXPECT_EQ(Robot.Pixel(*Image, 25, 15), 0xFFFF8000u);
  EXPECT_EQ(Robot.Pixel(*Image, 34, 24), 0xFFFF8000u);
  EXPECT_EQ(Robot.Pixel(*Image, 35, 25), Color32(clNavy));
  // x = 19 on the form is one pixel left of the control, which starts at x = 20.
  EXPECT_EQ(Robot.Pixel(*Form, 19, 10), Color32(clWhite));  // nothing outside the control
  EXPECT_GE(overlays, 1);
  // A change of the bitmap repaints the control.
  Image->GetBitmap().FillRectS(0, 0, 10, 10, 0xFF00FF00);
  EXPECT_EQ(Robot.Pixel(*Image, 30, 20), 0xFF00FF00u);
}

TEST_F(ImageInWindow, ClickFiresMouseUpAndReleasesTheCapture) {
  std::vector<std::string> log;
  Image->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int X, int Y) {
    log.push_back("down " + std::to_string(X) + "," + std::to_string(Y));
  };
  Image->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int X, int Y) {
    log.push_back("up " + std::to_string(X) + "," + std::to_string(Y));
  };
  Image->OnClick = [&](TObject*) { log.push_back("click"); };
  Robot.Click(*Image, 5, 6);
  EXPECT_EQ(GetCaptureControl(), nullptr);
  // OnClick fires before OnMouseUp, and the capture is released once the click completes.
  EXPECT_EQ(log, (std::vector<std::string>{"down 5,6", "click", "up 5,6"}));
}

TEST_F(ImageInWindow, BorderTurnsRedWhileThePointerIsInside) {
  Image->GetPaintStages().Add()->Stage = PST_CUSTOM;
  Image->Invalidate();
  // The custom stage draws its border white while the pointer is outside the control.
  EXPECT_EQ(Robot.Pixel(*Image, 0, 0), 0xFFFFFFFFu);
  Robot.MoveTo(*Image, 30, 20);
  EXPECT_TRUE(Image->GetMouseInControl());
  // The border colour is taken at paint time, so each change of the in-control flag needs an
  // Invalidate before the pixel is read.
  Image->Invalidate();
  EXPECT_EQ(Robot.Pixel(*Image, 0, 0), 0xFFFF0000u);
  // (150, 120) on the form lies outside the control's area, from (20, 10) to (80, 50).
  Robot.MoveTo(*Form, 150, 120);
  EXPECT_FALSE(Image->GetMouseInControl());
  Image->Invalidate();
  EXPECT_EQ(Robot.Pixel(*Image, 0, 0), 0xFFFFFFFFu);
}

TEST_F(ImageInWindow, AutoFocusTakesTheFocusOnAPress) {
  Image->Options = pboAutoFocus;
  EXPECT_FALSE(Image->Focused());
  // With pboAutoFocus the press alone takes the focus.
  Robot.Click(*Image, 3, 3);
  EXPECT_TRUE(Image->Focused());
}

}  // namespace
