#include "X11Clipboard.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "Graphics.h"
#include "PictureTransfer.h"
#include "Utf8.h"

using kestra::x11::TSelectionData;
using kestra::x11::TSelectionOffer;

namespace {

std::vector<uint8_t> BytesOf(const std::string& Text) {
  return std::vector<uint8_t>(Text.begin(), Text.end());
}

// STRING is Latin-1: what lies outside it goes as "?".
std::vector<uint8_t> Latin1Of(const std::string& Utf8) {
  std::vector<uint8_t> out;
  for (char32_t c : Utf8Decode(Utf8)) out.push_back(c <= 0xFF ? uint8_t(c) : uint8_t('?'));
  return out;
}

std::string TextOfLatin1(const std::vector<uint8_t>& Bytes) {
  std::string out;
  for (uint8_t b : Bytes) Utf8Append(out, char32_t(b));
  return out;
}

// The clipboard in the first of Forms (ours, in our order of preference) that its owner lists, read by one
// deadline for the whole: the list and the form. A form the owner refuses gives way to the next; nullopt
// when none is listed or read, or the time runs out.
std::optional<TSelectionData> ReadListed(kestra::x11::TX11Display& Display,
                                         std::initializer_list<const char*> Forms, size_t MaxBytes) {
  const kestra::x11::TSelectionDeadline deadline = Display.ClipboardDeadline();
  const std::vector<std::string> targets = Display.ClipboardTargets(deadline);
  for (const char* form : Forms) {
    if (std::find(targets.begin(), targets.end(), form) == targets.end()) continue;
    TSelectionData d = Display.ReadClipboard(form, MaxBytes, deadline);
    if (d.Outcome == TSelectionData::sdRead) return d;
    // An owner that did not answer in time is not asked again.
    if (d.Outcome == TSelectionData::sdFailed) break;
  }
  return std::nullopt;
}

}  // namespace

void TX11Clipboard::OfferText(const std::string& Text) {
  if (FDisplay == nullptr) return;
  FDisplay->OwnClipboard({TSelectionOffer{"UTF8_STRING", [bytes = BytesOf(Text)] { return bytes; }},
                          TSelectionOffer{"STRING", [bytes = Latin1Of(Text)] { return bytes; }}});
}

void TX11Clipboard::OfferPicture(std::shared_ptr<const TBitmap> Picture) {
  if (FDisplay == nullptr) return;
  if (!Picture) {
    OfferNothing();
    return;
  }
  // Made when a program first asks for them.
  FDisplay->OwnClipboard({TSelectionOffer{"image/png", [Picture] { return EncodePng(*Picture); }},
                          TSelectionOffer{"image/bmp", [Picture] { return EncodeBmpFile(*Picture); }}});
}

void TX11Clipboard::OfferNothing() {
  if (FDisplay != nullptr) FDisplay->OwnClipboard({});
}

bool TX11Clipboard::HoldsOwnOffer() {
  return FDisplay != nullptr && FDisplay->OwnsClipboard();
}

bool TX11Clipboard::Offers(uint16_t Format) {
  if (FDisplay == nullptr) return false;
  const std::vector<std::string> targets = FDisplay->ClipboardTargets();
  const auto has = [&](const char* Target) {
    return std::find(targets.begin(), targets.end(), Target) != targets.end();
  };
  if (Format == CF_TEXT) return has("UTF8_STRING") || has("STRING");
  if (Format == CF_BITMAP) return has("image/png") || has("image/bmp");
  return false;
}

std::optional<std::string> TX11Clipboard::ReadText() {
  if (FDisplay == nullptr) return std::nullopt;
  const std::optional<TSelectionData> d = ReadListed(*FDisplay, {"UTF8_STRING", "STRING"}, kMaxClipboardText);
  if (!d) return std::nullopt;
  // Read by the type the answer carries, whatever was asked for. Bytes that are no UTF-8 become U+FFFD: the
  // program's strings hold valid UTF-8.
  if (d->Type == "UTF8_STRING") return Utf8Encode(Utf8Decode(std::string(d->Bytes.begin(), d->Bytes.end())));
  if (d->Type == "STRING") return TextOfLatin1(d->Bytes);
  return std::nullopt;
}

std::unique_ptr<TBitmap> TX11Clipboard::ReadPicture() {
  if (FDisplay == nullptr) return nullptr;
  const std::optional<TSelectionData> d =
      ReadListed(*FDisplay, {"image/png", "image/bmp"}, kMaxClipboardPicture);
  if (!d) return nullptr;
  if (d->Type == "image/png") return DecodePng(d->Bytes.data(), d->Bytes.size());
  if (d->Type == "image/bmp") return DecodeBmpFile(d->Bytes.data(), d->Bytes.size());
  return nullptr;
}
