/*
 * Holds the process clipboard as text with a has-text flag, plus an owned copy of one picture.
 * Each setter clears both before storing, so it holds at most one of the two. Clipboard() hands
 * out one shared instance.
 */
#include "Clipbrd.h"

#include "DCM32.h"
#include "Exception.h"

TClipboard::TClipboard() = default;

TClipboard::~TClipboard() = default;

std::string TClipboard::GetAsText() const {
  return FHasText ? FText : std::string();
}

void TClipboard::SetAsText(const std::string& Value) {
  Clear();
  FText = Value;
  FHasText = true;
}

void TClipboard::Assign(const TVemBitmap32& Picture) {
  // The copy is made before Clear. A picture passed in from this clipboard's own is then not freed
  // before it is copied, and a failing copy leaves the old content.
  auto copy = std::make_unique<TVemBitmap32>();
  copy->Assign(Picture);
  Clear();
  FPicture = std::move(copy);
}

void TClipboard::AssignTo(TVemBitmap32& Dest) const {
  if (!FPicture) throw EInvalidOperation("Clipboard does not hold a picture");
  Dest.Assign(*FPicture);
}

bool TClipboard::HasFormat(TClipboardFormat Format) const {
  return Format == CF_TEXT ? FHasText : Format == CF_BITMAP ? FPicture != nullptr : false;
}

void TClipboard::Clear() {
  FText.clear();
  FHasText = false;
  FPicture.reset();
}

TClipboard& Clipboard() {
  static TClipboard clipboard;
  return clipboard;
}
