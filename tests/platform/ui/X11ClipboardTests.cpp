// The program's clipboard in a real X11 window, shared with another program: the test's own second X client
// (SelectionPeer.h), which owns or reads the CLIPBOARD selection. Keys reach the field from outside with
// xdotool, as a person types them. Text copied and cut in a field reaches the other program; what it offers
// pastes into a field, the first line of it; a picture put on the clipboard reads back pixel for pixel in
// both of its forms; what the other program offers beyond the bounds, in pieces, or never, is read or
// refused without harm to the program, and what it answers is read by the type the answer carries; what
// pastes given up on it leave on the server stays bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DCM32.h"
#include "Forms.h"
#include "Graphics.h"
#include "Picture.h"
#include "RunProgram.h"
#include "SelectionPeer.h"
#include "StdCtrls.h"
#include "TempFolder.h"
#include "X11Backend.h"
#include "X11Clipboard.h"
#include "X11Loop.h"
#include "XvfbServer.h"

namespace {

using kestra::testing::LoopUntil;
using kestra::testing::LoopUntilShown;
using kestra::testing::ProcessServerEvents;
using kestra::testing::TestDisplay;
using kestra::testing::TSelectionPeer;
using kestra::testing::TXvfbServer;
using TOffer = TSelectionPeer::TOffer;
using TAnswer = TSelectionPeer::TAnswer;

// A desktop clipboard of the program's own that holds nothing.
struct TNoDesktop : TDesktopClipboard {
  void OfferText(const std::string&) override {}
  void OfferPicture(std::shared_ptr<const TBitmap>) override {}
  void OfferNothing() override {}
  bool HoldsOwnOffer() override { return true; }
  bool Offers(uint16_t) override { return false; }
  std::optional<std::string> ReadText() override { return std::nullopt; }
  std::unique_ptr<TBitmap> ReadPicture() override { return nullptr; }
};

// Runs the program's loop until the peer has read (the owner may be this program).
TSelectionPeer::TRead Take(std::future<TSelectionPeer::TRead> Read) {
  EXPECT_TRUE(
      LoopUntil([&] { return Read.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000));
  return Read.get();
}

// A form with one edit field, shown and focused.
struct TFieldWindow {
  std::unique_ptr<TForm> Form;
  TEdit* Edit = nullptr;
  std::string Id;
  int KeyUps = 0;  // keys let go in the field: a key's press has been handled once its release arrives
  // When the field took the first key of the last Press, and when it took the last key's release.
  std::chrono::steady_clock::time_point FirstDown, LastUp;

  TFieldWindow() {
    Form = std::make_unique<TForm>(nullptr);
    Form->SetCaption("Kestra clipboard");
    Form->SetBounds(40, 60, 360, 120);
    Edit = new TEdit(Form.get());
    Edit->SetBounds(20, 20, 300, 26);
    Edit->SetParent(Form.get());
    Edit->OnKeyDown = [this](TObject*, std::uint16_t&, TShiftState) {
      if (FirstDown == std::chrono::steady_clock::time_point{}) FirstDown = std::chrono::steady_clock::now();
    };
    Edit->OnKeyUp = [this](TObject*, std::uint16_t&, TShiftState) {
      ++KeyUps;
      LastUp = std::chrono::steady_clock::now();
    };
    Form->Show();
    Id = std::to_string(Form->GetHandle());
    EXPECT_TRUE(LoopUntilShown(*Form));
    // One connection moves and clicks, in this order (a wait for the move would wait for ever when the
    // pointer is already there, from the window before).
    EXPECT_EQ(TXvfbServer::Xdotool({"mousemove", "--window", Id, "100", "33", "click", "1"}), 0);
    EXPECT_TRUE(LoopUntil([&] { return Edit->Focused(); }));
    EXPECT_EQ(TXvfbServer::Xdotool({"windowfocus", "--sync", Id}), 0);
  }
  // Presses Keys (xdotool names, "ctrl+v") one after the other and runs the loop until each is handled;
  // Typed, when given, runs once the server has the keys, before the program takes them.
  void Press(const std::vector<std::string>& Keys, int TimeoutMs = 20000,
             const std::function<void()>& Typed = {}) {
    const int before = KeyUps;
    FirstDown = {};
    std::vector<std::string> args = {"key", "--delay", "20"};
    args.insert(args.end(), Keys.begin(), Keys.end());
    ASSERT_EQ(TXvfbServer::Xdotool(args), 0);
    if (Typed) Typed();
    // A modifier is let go as well: at least one release per key.
    EXPECT_TRUE(LoopUntil([&] { return KeyUps >= before + int(Keys.size()); }, TimeoutMs));
    ProcessServerEvents();
  }
  // How long the keys of the last Press kept the program busy, from the first one taken to the last let go.
  std::chrono::milliseconds Took() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(LastUp - FirstDown);
  }
};

TEST(X11Clipboard, TextCopiedOrCutInAFieldReachesAnotherProgram) {
  KESTRA_ON_REAL_X11(server, restore);
  TSelectionPeer peer;
  {
    TFieldWindow w;
    w.Edit->SetText("Z\xC3\xBCrich \xE2\x82\xAC 8");  // Zürich € 8
    // A millisecond before: the copy may fall into the same millisecond as this.
    const unsigned long beforeCopy = peer.ServerTime() - 1;
    w.Press({"ctrl+a", "ctrl+c"});
    ASSERT_TRUE(TestDisplay().OwnsClipboard());

    // A request stamped before the program took the clipboard is meant for an earlier owner: refused. One
    // stamped since is answered.
    struct Stamp {
      const char* Name;
      unsigned long Time;
      bool Refused;
    };
    for (const Stamp& s :
         {Stamp{"before the copy", beforeCopy, true}, Stamp{"since", peer.ServerTime(), false}}) {
      SCOPED_TRACE(s.Name);
      const TSelectionPeer::TRead r = Take(peer.Read("UTF8_STRING", s.Time));
      EXPECT_TRUE(r.Answered);
      EXPECT_EQ(r.Refused, s.Refused);
    }

    const TSelectionPeer::TRead targets = Take(peer.Read("TARGETS"));
    ASSERT_TRUE(targets.Answered);
    EXPECT_EQ(targets.Type, "ATOM");
    for (const char* t : {"TARGETS", "TIMESTAMP", "UTF8_STRING", "STRING"})
      EXPECT_NE(std::find(targets.Atoms.begin(), targets.Atoms.end(), t), targets.Atoms.end()) << t;
    EXPECT_EQ(std::find(targets.Atoms.begin(), targets.Atoms.end(), "image/png"), targets.Atoms.end());

    const TSelectionPeer::TRead utf8 = Take(peer.Read("UTF8_STRING"));
    EXPECT_EQ(utf8.Type, "UTF8_STRING");
    EXPECT_EQ(utf8.Bytes, "Z\xC3\xBCrich \xE2\x82\xAC 8");
    const TSelectionPeer::TRead latin1 = Take(peer.Read("STRING"));
    EXPECT_EQ(latin1.Type, "STRING");
    EXPECT_EQ(latin1.Bytes, "Z\xFCrich ? 8");  // the euro sign is not in Latin-1
    // A form not offered is refused.
    const TSelectionPeer::TRead png = Take(peer.Read("image/png"));
    EXPECT_TRUE(png.Answered);
    EXPECT_TRUE(png.Refused);

    // Cut: the selected end of the text goes to the other program and leaves the field.
    w.Press({"End", "shift+Left", "shift+Left", "ctrl+x"});
    EXPECT_EQ(w.Edit->GetText(), "Z\xC3\xBCrich \xE2\x82\xAC");
    EXPECT_EQ(Take(peer.Read("UTF8_STRING")).Bytes, " 8");
  }
  Application.ProcessMessages();
}

// What another program offers, pasted with Ctrl+V over the whole text of a field: the field takes the
// first line, as UTF-8 or converted from Latin-1 as the answer's type says, whatever form was asked for,
// read whole or in pieces; only forms the other program lists are asked for, and one it refuses gives way to
// the next. What is refused, too large, of another type, never answered, or not done within the bound of
// one paste leaves the field as it was; the paste holds the program no longer than that bound, and the
// program goes on taking keys.
TEST(X11Clipboard, AnotherProgramsTextPastesIntoAField) {
  KESTRA_ON_REAL_X11(server, restore);
  TSelectionPeer peer;
  const std::string lines = "host-7.example\r\nsecond line";
  const std::string large = "in pieces\n" + std::string(300000, 'a');
  const std::string tooLarge = "beyond the bound\n" + std::string(kMaxClipboardText, 'b');
  const std::string latin1 = "caf\xE9.host";
  const std::string cafe = "caf\xC3\xA9.host";
  // Each part of a dripped answer comes well within the wait for one answer, and the list of forms or the
  // text alone well within the bound of a paste, but not the two together.
  const int dripMs = 500, pasteBoundMs = 2500;
  struct Case {
    const char* Name;
    std::vector<TOffer> Forms;
    TAnswer Answer;
    size_t HintedSize;
    std::string Expected;  // the field's text after the paste
    size_t Piece = 64 * 1024;
    int DripMs = 0;
    int PasteBoundMs = kestra::x11::kSelectionTransferMs;
    bool Echo = true;  // the owner's answers echo the request's time
  };
  const std::vector<Case> cases = {
      {"two lines as UTF8_STRING",
       {{"UTF8_STRING", lines}, {"STRING", lines}},
       TAnswer::Whole,
       0,
       "host-7.example"},
      {"Latin-1 only",
       {{"STRING",
         "M\xFC"
         "ller"}},
       TAnswer::Whole,
       0,
       "M\xC3\xBCller"},
      {"in pieces", {{"UTF8_STRING", large}}, TAnswer::InPieces, 0, "in pieces"},
      {"no text offered", {{"image/png", "\x89PNG"}}, TAnswer::Whole, 0, "old"},
      {"larger than the bound, announced", {{"UTF8_STRING", tooLarge}}, TAnswer::InPieces, 0, "old"},
      {"larger than the bound, announced small", {{"UTF8_STRING", tooLarge}}, TAnswer::InPieces, 100, "old"},
      {"larger than the bound, whole", {{"UTF8_STRING", tooLarge}}, TAnswer::Whole, 0, "old"},
      {"never answered", {{"UTF8_STRING", lines}}, TAnswer::Never, 0, "old"},
      {"asked for UTF8_STRING, answered as STRING",
       {{"UTF8_STRING", latin1, "STRING"}},
       TAnswer::Whole,
       0,
       cafe},
      // As xclip -t STRING does.
      {"only STRING listed, every form answered as STRING",
       {{"STRING", latin1}, {"UTF8_STRING", latin1, "STRING", false}},
       TAnswer::Whole,
       0,
       cafe},
      {"only STRING listed, UTF8_STRING answered with the same bytes",
       {{"STRING", latin1}, {"UTF8_STRING", latin1, "", false}},
       TAnswer::Whole,
       0,
       cafe},
      {"answered as ATOM", {{"UTF8_STRING", "\xFF\xFE", "ATOM"}}, TAnswer::Whole, 0, "old"},
      {"answered with CurrentTime instead of the request's time",
       {{"UTF8_STRING", lines}},
       TAnswer::Whole,
       0,
       "host-7.example",
       64 * 1024,
       0,
       kestra::x11::kSelectionTransferMs,
       false},
      {"UTF8_STRING listed but refused, STRING answered",
       {{"UTF8_STRING", latin1, "", true, true}, {"STRING", latin1}},
       TAnswer::Whole,
       0,
       cafe},
      {"the list of forms and the text dripped",
       {{"UTF8_STRING", "drip"}},
       TAnswer::Dripping,
       0,
       "old",
       2,
       dripMs,
       pasteBoundMs},
  };
  {
    TFieldWindow w;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.Name);
      peer.EchoRequestTime(c.Echo);
      peer.Own(c.Forms, c.Answer, c.Piece, c.HintedSize, c.DripMs);
      TestDisplay().SetClipboardReadBound(c.PasteBoundMs);
      w.Edit->SetText("old");
      w.Press({"ctrl+a", "ctrl+v"});
      // However the other program answers, the paste keeps the program from its own events no longer than
      // its one bound (here with a margin for a loaded machine): the dripped answer, whose list of forms
      // alone takes more than the margin, shows a paste that asks twice.
      EXPECT_LT(w.Took(), std::chrono::milliseconds(c.PasteBoundMs + 1000));
      EXPECT_EQ(w.Edit->GetText(), c.Expected);
      // The program still takes keys.
      w.Press({"End", "x"});
      EXPECT_EQ(w.Edit->GetText(), c.Expected + "x");
    }
    TestDisplay().SetClipboardReadBound(kestra::x11::kSelectionTransferMs);
    // The whole text of the transfer in pieces, read again through the clipboard; bytes that are no UTF-8
    // come as U+FFFD.
    peer.Own({{"UTF8_STRING", large}}, TAnswer::InPieces);
    EXPECT_EQ(Clipboard().GetAsText(), large);
    peer.Own({{"UTF8_STRING", "a\xFF\xC3"}});
    EXPECT_EQ(Clipboard().GetAsText(), "a\xEF\xBF\xBD\xEF\xBF\xBD");
  }
  Application.ProcessMessages();
}

// A paste that gave up on a slow owner, and the user copies in another program and pastes again: the slow
// owner's answer (whole, a refusal, or a piece of a transfer in pieces), which comes while the second paste
// waits for the other program, is taken for that paste neither whole nor in part.
TEST(X11Clipboard, ALateAnswerIsNeverTakenForALaterPaste) {
  KESTRA_ON_REAL_X11(server, restore);
  std::atomic<int> lateWritten{0};
  TSelectionPeer late, fresh;
  // The other program lets the slow one answer when it has written its own whole answer (which the slow one
  // overwrites when they share a property), or before it writes the first piece of one in pieces.
  fresh.OnAnswer([&] { lateWritten += late.Release(); });
  const std::string stale = "stale-X.host", expected = "fresh-Y.host";
  const size_t piece = 8;  // both answers in pieces come as two
  struct Case {
    const char* Name;
    TAnswer Late;  // Held: the whole answer is late; InPieces: its first piece
    bool LateRefusal;
    TAnswer Fresh;
  };
  const std::vector<Case> cases = {
      {"a late answer, the next one whole", TAnswer::Held, false, TAnswer::Whole},
      {"a late answer, the next one in pieces", TAnswer::Held, false, TAnswer::InPieces},
      {"a late refusal", TAnswer::Held, true, TAnswer::Whole},
      {"a piece of a transfer given up, the next one in pieces", TAnswer::InPieces, false, TAnswer::InPieces},
  };
  {
    TFieldWindow w;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.Name);
      // Pieces of the slow owner come when it is released (or a minute after they are asked for).
      late.Own({{"UTF8_STRING", stale, "", true, c.LateRefusal}}, c.Late, piece, 0, 60000);
      TestDisplay().SetClipboardReadBound(1000);
      w.Edit->SetText("old");
      w.Press({"ctrl+a", "ctrl+v"});
      EXPECT_EQ(w.Edit->GetText(), "old");

      fresh.Own({{"UTF8_STRING", expected}}, c.Fresh, piece, 0, 200);
      TestDisplay().SetClipboardReadBound(kestra::x11::kSelectionTransferMs);
      lateWritten = 0;
      unsigned long typed = 0;
      w.Press({"ctrl+a", "ctrl+v"}, 20000, [&] { typed = fresh.ServerTime(); });
      EXPECT_EQ(lateWritten, 1);  // the slow owner had its answer held until then
      EXPECT_EQ(w.Edit->GetText(), expected);
      // The requests go out stamped with the time of the key press that asks: neither CurrentTime nor later.
      const unsigned long stamp = fresh.LastRequestTime();
      EXPECT_NE(stamp, 0u);
      EXPECT_LT(int32_t(uint32_t(stamp) - uint32_t(typed)), 0);
    }
  }
  Application.ProcessMessages();
}

// Pastes given up on a slow owner, or on one whose answer in pieces is beyond the bound, more than the
// program has properties for answers. What the owner still writes for them (a whole answer, a refusal, or the
// rest of an answer in pieces) is deleted as it comes, while the program waits for events between pastes too,
// and each property serves again once the owner has finished; an owner that never finishes holds a property,
// and once all are held the program's window that bears them is replaced. Whatever the number of pastes, the
// requests name a few properties, make no atom and leave no more properties than that on the program's
// windows, none once the owner is done. The next owner's text pastes all the same, the slow owner's late
// answers, which come while the program waits for it, taken for it neither whole nor in part.
TEST(X11Clipboard, PastesGivenUpLeaveABoundedTrace) {
  KESTRA_ON_REAL_X11(server, restore);
  TSelectionPeer slow, fresh;
  fresh.OnAnswer([&] { slow.Release(); });
  const std::string stale = "stale-X.host", expected = "fresh-Y.host";
  const std::string tooLarge = "beyond the bound\n" + std::string(kMaxClipboardText, 'b');
  const size_t properties = kestra::x11::kSelectionProperties;
  const size_t small = 8, large = 64 * 1024;
  struct Case {
    const char* Name;
    TAnswer Slow;  // Held: whole answers (or refusals) held back; InPieces: its pieces
    std::string Text;
    size_t Piece;
    size_t HintedSize;
    int DripMs;  // pieces held back (until released) for as long
    bool Refused;
    bool GoesOn;  // the slow owner writes what it holds after each paste given up, up to its end
  };
  const std::vector<Case> cases = {
      {"pieces that come after each paste", TAnswer::InPieces, stale, small, 0, 60000, false, true},
      {"whole answers that come after each paste", TAnswer::Held, stale, small, 0, 0, false, true},
      {"refusals that come after each paste", TAnswer::Held, stale, small, 0, 0, true, true},
      {"pieces beyond the bound, announced", TAnswer::InPieces, tooLarge, large, 0, 0, false, true},
      {"pieces beyond the bound, announced small", TAnswer::InPieces, tooLarge, large, 100, 0, false, true},
      {"pieces that stop coming", TAnswer::InPieces, stale, small, 0, 60000, false, false},
      {"whole answers held until the next owner answers", TAnswer::Held, stale, small, 0, 0, false, false},
  };
  // The properties on the windows the slow owner was asked to answer on (none on one that is gone).
  const auto left = [&] {
    size_t count = 0;
    for (unsigned long r : slow.Requestors()) count += slow.PropertiesOf(r).size();
    return count;
  };
  {
    TFieldWindow w;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.Name);
      slow.Own({{"UTF8_STRING", c.Text, "", true, c.Refused}}, c.Slow, c.Piece, c.HintedSize, c.DripMs);
      TestDisplay().SetClipboardReadBound(250);
      unsigned long atom = 0;
      bool drained = true;
      for (size_t i = 0; i <= properties; ++i) {
        w.Edit->SetText("old");
        w.Press({"ctrl+a", "ctrl+v"});
        EXPECT_EQ(w.Edit->GetText(), "old");
        // Counted from the first paste on, which may name the program's properties on this server.
        if (i == 0) atom = slow.NewAtom();
        if (c.GoesOn && drained)
          drained = LoopUntil([&] {
            slow.Release();
            return slow.Transfers() == 0 && left() == 0;
          });
      }
      EXPECT_TRUE(drained);
      EXPECT_EQ(slow.NewAtom() - atom - 1, 0u);
      EXPECT_LE(slow.Properties().size(), properties);
      EXPECT_LE(left(), properties);
      // Each property served again: the window was never replaced.
      if (c.GoesOn) {
        EXPECT_EQ(slow.Requestors().size(), 1u);
      }

      fresh.Own({{"UTF8_STRING", expected}});
      TestDisplay().SetClipboardReadBound(kestra::x11::kSelectionTransferMs);
      w.Press({"ctrl+a", "ctrl+v"});
      EXPECT_EQ(w.Edit->GetText(), expected);
      // What the slow owner wrote when the next one answered is gone too.
      EXPECT_TRUE(LoopUntil([&] { return left() == 0; }));
    }
  }
  Application.ProcessMessages();
}

// A paste of what the program copied itself needs no other program; once another program copies, that is
// what a paste gives, and the program no longer owns the clipboard. A read of the program's own clipboard
// through the server, whole or in pieces, answers itself. When the window layer leaves X11, the clipboard
// stays inside the process.
TEST(X11Clipboard, OwnCopyPastesUntilAnotherProgramCopies) {
  KESTRA_ON_REAL_X11(server, restore);
  TSelectionPeer peer;
  {
    TFieldWindow w;
    w.Edit->SetText("alpha");
    w.Press({"ctrl+a", "ctrl+c", "End", "ctrl+v"});
    EXPECT_EQ(w.Edit->GetText(), "alphaalpha");

    peer.Own({{"UTF8_STRING", "beta"}});
    EXPECT_FALSE(TestDisplay().OwnsClipboard());
    w.Press({"ctrl+a", "ctrl+v"});
    EXPECT_EQ(w.Edit->GetText(), "beta");
    EXPECT_GT(peer.Requests(), 0);

    for (size_t size : {size_t(40), size_t(700000)}) {
      const std::string text(size, 'c');
      Clipboard().SetAsText(text);
      const kestra::x11::TSelectionData own = TestDisplay().ReadClipboard("UTF8_STRING", kMaxClipboardText);
      EXPECT_EQ(own.Outcome, kestra::x11::TSelectionData::sdRead) << size;
      EXPECT_EQ(std::string(own.Bytes.begin(), own.Bytes.end()), text) << size;
    }
  }
  Application.ProcessMessages();
  // Back on the headless backend, the clipboard is the process's own again.
  Application.SetBackend(nullptr);
  peer.Own({{"UTF8_STRING", "from the desktop"}});
  Clipboard().SetAsText("inside");
  EXPECT_EQ(Clipboard().GetAsText(), "inside");

  // When the X11 backend goes it puts back the desktop clipboard it replaced (none here), unless the program
  // has installed another one since: that one stays.
  for (const bool installedSince : {false, true}) {
    SCOPED_TRACE(installedSince ? "one installed since" : "none installed since");
    Application.UseX11();
    const std::shared_ptr<TDesktopClipboard> since =
        installedSince ? std::make_shared<TNoDesktop>() : nullptr;
    if (since) SetDesktopClipboard(since);
    Application.SetBackend(nullptr);
    EXPECT_EQ(SetDesktopClipboard(nullptr), since);
  }
}

std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A picture of noise (so that its PNG is large too) with a few fixed colours.
void Noise(TVemBitmap32& b, int Width, int Height) {
  b.SetSize(Width, Height);
  uint32_t state = 12345;
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      state = state * 1103515245u + 12345u;
      b.SetPixelS(x, y, 0x40000000u | (state >> 8));  // not opaque: other programs get it opaque
    }
  b.SetPixelS(0, 0, 0xFFFF0000u);
  b.SetPixelS(Width - 1, Height - 1, 0xFF0000FFu);
}

// The picture that the program offers, as a PNG and as a BMP file, read by the other program (in pieces,
// as both are larger than one request) and decoded by ImageMagick: pixel for pixel the picture, opaque.
TEST(X11Clipboard, APictureOnTheClipboardReadsBackPixelForPixel) {
  KESTRA_ON_REAL_X11(server, restore);
  TSelectionPeer peer;
  TempFolder folder;
  const int width = 701, height = 433;  // rows of the BMP file need padding
  TVemBitmap32 picture;
  Noise(picture, width, height);
  Clipboard().Assign(picture);

  const TSelectionPeer::TRead targets = Take(peer.Read("TARGETS"));
  for (const char* t : {"image/png", "image/bmp"})
    EXPECT_NE(std::find(targets.Atoms.begin(), targets.Atoms.end(), t), targets.Atoms.end()) << t;
  EXPECT_EQ(std::find(targets.Atoms.begin(), targets.Atoms.end(), "UTF8_STRING"), targets.Atoms.end());
  for (const char* form : {"image/png", "image/bmp"}) {
    SCOPED_TRACE(form);
    const TSelectionPeer::TRead r = Take(peer.Read(form));
    ASSERT_TRUE(r.Answered);
    EXPECT_TRUE(r.InPieces);
    EXPECT_EQ(r.Type, form);
    const std::string file =
        folder.Write(std::string("picture.") + (form[6] == 'p' ? "png" : "bmp"), r.Bytes);
    ASSERT_EQ(testprocess::RunProgram({"convert", file, "-depth", "8", "rgb:" + (folder / "picture.rgb")}),
              0);
    const std::string rgb = ReadFile(folder / "picture.rgb");
    ASSERT_EQ(rgb.size(), size_t(width) * size_t(height) * 3);
    size_t wrong = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint8_t* p =
            reinterpret_cast<const uint8_t*>(rgb.data()) + (size_t(y) * size_t(width) + size_t(x)) * 3;
        const uint32_t shown = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        wrong += shown != (picture.GetPixelS(x, y) & 0xFFFFFF);
      }
    EXPECT_EQ(wrong, 0u);
  }
}

// A picture that another program offers (made by ImageMagick) is what the clipboard gives as its bitmap,
// from a PNG in pieces or from a BMP file alone, decoded as the answer's type says whatever form was asked
// for; only forms the other program lists are asked for, and one it refuses gives way to the next. One that
// does not decode, or comes as another type, gives none.
TEST(X11Clipboard, AnotherProgramsPictureIsTaken) {
  KESTRA_ON_REAL_X11(server, restore);
  TSelectionPeer peer;
  TempFolder folder;
  const int width = 300, height = 260;
  TVemBitmap32 picture;
  Noise(picture, width, height);
  std::string rgb;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t c = picture.GetPixelS(x, y);
      rgb += {char(c >> 16), char(c >> 8), char(c)};
    }
  const std::string raw = folder.Write("picture.rgb", rgb);
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  ASSERT_EQ(testprocess::RunProgram(
                {"convert", "-size", size, "-depth", "8", "rgb:" + raw, "PNG24:" + (folder / "p.png")}),
            0);
  ASSERT_EQ(testprocess::RunProgram(
                {"convert", "-size", size, "-depth", "8", "rgb:" + raw, "BMP3:" + (folder / "p.bmp")}),
            0);
  const std::string png = ReadFile(folder / "p.png"), bmp = ReadFile(folder / "p.bmp");
  ASSERT_GT(png.size(), 64u * 1024u);
  struct Case {
    const char* Name;
    std::vector<TOffer> Forms;
    TAnswer Answer;
    bool Taken;
  };
  const std::vector<Case> cases = {
      {"PNG in pieces", {{"image/png", png}, {"image/bmp", bmp}}, TAnswer::InPieces, true},
      {"BMP file alone", {{"image/bmp", bmp}}, TAnswer::Whole, true},
      {"a PNG cut short", {{"image/png", png.substr(0, png.size() / 2)}}, TAnswer::Whole, false},
      {"asked for image/png, answered as image/bmp", {{"image/png", bmp, "image/bmp"}}, TAnswer::Whole, true},
      // As xclip -t image/bmp does.
      {"only image/bmp listed, every form answered as image/bmp",
       {{"image/bmp", bmp}, {"image/png", bmp, "image/bmp", false}},
       TAnswer::Whole,
       true},
      {"only image/bmp listed, image/png answered with the same bytes",
       {{"image/bmp", bmp}, {"image/png", bmp, "", false}},
       TAnswer::Whole,
       true},
      {"image/png listed but refused, image/bmp answered",
       {{"image/png", png, "", true, true}, {"image/bmp", bmp}},
       TAnswer::Whole,
       true},
      {"answered as ATOM", {{"image/png", png, "ATOM"}}, TAnswer::Whole, false},
      {"text only", {{"UTF8_STRING", "no picture"}}, TAnswer::Whole, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    peer.Own(c.Forms, c.Answer);
    EXPECT_EQ(Clipboard().HasFormat(CF_BITMAP), c.Forms[0].Target.rfind("image/", 0) == 0);
    const TBitmap* taken = Clipboard().GetBitmap();
    ASSERT_EQ(taken != nullptr, c.Taken);
    if (!c.Taken) {
      TVemBitmap32 none;
      EXPECT_THROW(Clipboard().AssignTo(none), EInvalidOperation);
      continue;
    }
    ASSERT_EQ(taken->GetWidth(), width);
    ASSERT_EQ(taken->GetHeight(), height);
    size_t wrong = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        wrong += taken->GetPixelColor32(x, y) != (picture.GetPixelS(x, y) | 0xFF000000u);
    EXPECT_EQ(wrong, 0u);
    TVemBitmap32 back;
    Clipboard().AssignTo(back);
    EXPECT_EQ(back.GetPixelS(width - 1, height - 1), 0xFF0000FFu);
  }
}

}  // namespace
