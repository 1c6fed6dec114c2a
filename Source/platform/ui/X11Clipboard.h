#pragma once

// The desktop's clipboard on an X display (Picture.h's TDesktopClipboard over the CLIPBOARD selection of a
// TX11Display): text goes as UTF8_STRING and STRING (Latin-1), pictures as image/png and image/bmp (a BMP
// file). Text is asked for as UTF8_STRING, else STRING, up to kMaxClipboardText bytes; pictures as
// image/png, else image/bmp, up to kMaxClipboardPicture bytes; of these, only the forms the owner lists
// (TARGETS), and the list and the form within one bound of time. The answer is read by the type it
// carries, which may not be the form asked for (UTF8_STRING as UTF-8, STRING as Latin-1, image/png and
// image/bmp by their decoders); an answer of any other type gives nothing. The X11 backend installs one
// while it runs.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "Picture.h"
#include "X11Display.h"

inline constexpr size_t kMaxClipboardText = size_t(1) << 20;
inline constexpr size_t kMaxClipboardPicture = size_t(64) << 20;

class TX11Clipboard : public TDesktopClipboard {
 public:
  explicit TX11Clipboard(kestra::x11::TX11Display& Display) : FDisplay(&Display) {}
  // The display goes away: from now on nothing is offered and nothing read.
  void Detach() { FDisplay = nullptr; }

  void OfferText(const std::string& Text) override;
  void OfferPicture(std::shared_ptr<const TBitmap> Picture) override;
  void OfferNothing() override;
  bool HoldsOwnOffer() override;
  bool Offers(uint16_t Format) override;
  std::optional<std::string> ReadText() override;
  std::unique_ptr<TBitmap> ReadPicture() override;

 private:
  kestra::x11::TX11Display* FDisplay;
};
