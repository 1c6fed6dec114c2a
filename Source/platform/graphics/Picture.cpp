/*
 * Implements the default graphic behaviour, a process-wide registry of graphic classes, and the
 * program's clipboard. TGraphic's default Assign hands the copy to the source's AssignTo, whose
 * own default raises EConvertError, so a copy between graphics succeeds only when the source's
 * class overrides AssignTo. The static TPicture registry functions share one registry behind a
 * recursive mutex. The load functions copy a factory out of the registry under the lock, create
 * and load a graphic, and only then replace FGraphic. TClipboard keeps text or one picture in its
 * own fields and offers each change to an installed desktop clipboard. It reads from that desktop
 * clipboard instead once its own offer is no longer held.
 */
#include "Picture.h"

#include <cxxabi.h>

#include <cstdlib>
#include <mutex>
#include <typeinfo>

#include "DCM32.h"
#include "Hooks.h"
#include "ReplacementFile.h"
#include "SysUtils.h"

// Demangles the dynamic type name, falling back to the raw mangled name when demangling fails. It
// then drops any namespace qualifiers: "ns::TBitmap" is cut after the last "::" to "TBitmap".
std::string ClassNameOf(const TObject* Object) {
  if (!Object) return "nil";
  const char* mangled = typeid(*Object).name();
  int status = 0;
  char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string result = (status == 0 && name) ? name : mangled;
  // __cxa_demangle returns a malloc'd buffer (or nullptr on failure, where free does nothing), so
  // it is released here once its text has been copied into result.
  std::free(name);
  const auto colon = result.rfind("::");
  return colon == std::string::npos ? result : result.substr(colon + 2);
}

void TGraphic::Assign(TPersistent* Source) {
  // Only another graphic is asked to copy itself; any other source, including nullptr, goes
  // straight to the EConvertError below.
  if (auto* graphic = dynamic_cast<TGraphic*>(Source)) {
    graphic->AssignTo(this);
    return;
  }
  throw EConvertError(Format("Cannot assign a %s to a %s", ClassNameOf(Source), ClassNameOf(this)));
}

void TGraphic::AssignTo(TPersistent* Dest) {
  throw EConvertError(Format("Cannot assign a %s to a %s", ClassNameOf(this), ClassNameOf(Dest)));
}

void TGraphic::LoadFromClipboardFormat(uint16_t Format, const TBitmap*, const void*) {
  // The parameter named Format hides the Format function, so the global one is called with "::".
  throw EInvalidGraphic(::Format("Unknown clipboard format, %d", int(Format)));
}

void TGraphic::SaveToClipboardFormat(uint16_t&, std::unique_ptr<TBitmap>&) {
  throw EInvalidGraphic("Clipboard format not supported");
}

void TGraphic::LoadFromFile(const std::string& FileName) {
  // The stream is a local, so the file is closed on return and also when LoadFromStream throws.
  TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&stream);
}

void TGraphic::SaveToFile(const std::string& FileName) {
  SaveReplacingFile(FileName, [&](TFileStream& File) { SaveToStream(&File); });
}

namespace {

struct TClipboardFormat {
  uint16_t Format;
  std::string ClassName;
  TGraphicFactory Create;
};

struct TRegistry {
  // Files and Clipboard are read and changed only while Lock is held by the functions below.
  std::recursive_mutex Lock;
  std::vector<TFileFormat> Files;
  std::vector<TClipboardFormat> Clipboard;
};

TRegistry& Registry() {
  // A function-local static is built on first use, so registrations made during static
  // initialisation of other files still find it constructed.
  static TRegistry registry;
  return registry;
}

// Answers the text after the last dot, or "" when there is no dot or the dot belongs to a folder
// name: "pic.BMP" gives "BMP", "/a.b/file" gives "", "file." gives "".
std::string ExtensionOf(const std::string& FileName) {
  const auto dot = FileName.rfind('.');
  if (dot == std::string::npos || FileName.find('/', dot) != std::string::npos) return "";
  return FileName.substr(dot + 1);
}

}  // namespace

void TPicture::RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                  const std::string& ClassName, TGraphicFactory Create) {
  auto& r = Registry();
  std::lock_guard lock(r.Lock);
  for (auto& f : r.Files) {
    if (SameText(f.Extension, Extension)) {
      // Overwriting the matching entry in place keeps its position in the registration order that
      // FileFormats reports.
      f = TFileFormat{Extension, Description, ClassName, std::move(Create)};
      return;
    }
  }
  r.Files.push_back(TFileFormat{Extension, Description, ClassName, std::move(Create)});
}

void TPicture::RegisterClipboardFormat(uint16_t Format, const std::string& ClassName,
                                       TGraphicFactory Create) {
  auto& r = Registry();
  std::lock_guard lock(r.Lock);
  // Duplicate formats are appended rather than replaced; LoadFromClipboardFormat walks the whole
  // list and keeps the last match, so the latest registration of a format wins.
  r.Clipboard.push_back(TClipboardFormat{Format, ClassName, std::move(Create)});
}

void TPicture::UnregisterGraphicClass(const std::string& ClassName) {
  auto& r = Registry();
  std::lock_guard lock(r.Lock);
  // Class names are compared exactly, with letter case, unlike the case-insensitive extension
  // match.
  std::erase_if(r.Files, [&](const TFileFormat& f) { return f.ClassName == ClassName; });
  std::erase_if(r.Clipboard, [&](const TClipboardFormat& f) { return f.ClassName == ClassName; });
}

std::vector<TFileFormat> TPicture::FileFormats() {
  auto& r = Registry();
  std::lock_guard lock(r.Lock);
  return r.Files;
}

const TFileFormat* TPicture::FindFileFormat(const std::string& Extension) {
  // One leading dot is dropped, so ".png" and "png" find the same entry.
  const std::string ext = !Extension.empty() && Extension[0] == '.' ? Extension.substr(1) : Extension;
  auto& r = Registry();
  std::lock_guard lock(r.Lock);
  for (const auto& f : r.Files)
    if (SameText(f.Extension, ext)) return &f;
  return nullptr;
}

bool TPicture::SupportsClipboardFormat(uint16_t Format) {
  auto& r = Registry();
  std::lock_guard lock(r.Lock);
  for (const auto& f : r.Clipboard)
    if (f.Format == Format) return true;
  return false;
}

void TPicture::LoadFromFile(const std::string& FileName) {
  const std::string ext = ExtensionOf(FileName);
  TGraphicFactory create;
  {
    const TFileFormat* format = FindFileFormat(ext);
    if (!format) throw EInvalidGraphic(Format("Unknown picture file extension (.%s)", ext));
    // The factory is copied out of the entry so that it is called outside the lock held within
    // FindFileFormat.
    create = format->Create;
  }
  std::unique_ptr<TGraphic> graphic = create();
  graphic->LoadFromFile(FileName);
  // FGraphic is replaced only after the load succeeded; a throwing LoadFromFile leaves the
  // previous graphic in place.
  FGraphic = std::move(graphic);
}

void TPicture::SaveToFile(const std::string& FileName) {
  if (FGraphic) FGraphic->SaveToFile(FileName);
}

void TPicture::LoadFromClipboardFormat(uint16_t Format, const TBitmap* Data, const void* Palette) {
  TGraphicFactory create;
  {
    auto& r = Registry();
    std::lock_guard lock(r.Lock);
    for (const auto& f : r.Clipboard)
      if (f.Format == Format) create = f.Create;
  }
  // An empty std::function means no registration matched Format.
  if (!create) throw EInvalidGraphic("Unsupported clipboard format");
  std::unique_ptr<TGraphic> graphic = create();
  graphic->LoadFromClipboardFormat(Format, Data, Palette);
  FGraphic = std::move(graphic);
}

namespace {

// Never destroyed: the window layer's backend, which the application object ends when the process exits,
// puts back the clipboard it replaced after the statics of this file would have gone.
std::shared_ptr<TDesktopClipboard>& DesktopClipboard() {
  static auto* slot = new std::shared_ptr<TDesktopClipboard>();
  return *slot;
}

}  // namespace

std::shared_ptr<TDesktopClipboard> SetDesktopClipboard(std::shared_ptr<TDesktopClipboard> Value) {
  return ExchangeHook(DesktopClipboard(), std::move(Value));
}

TClipboard::TClipboard() = default;

TClipboard::~TClipboard() = default;

// Answers the desktop clipboard only while it exists and no longer holds this program's offer.
// Before the first offer HoldsOwnOffer is false, so reads already go to the desktop then.
std::shared_ptr<TDesktopClipboard> TClipboard::OtherProgram() const {
  auto desktop = CurrentHook(DesktopClipboard());
  if (desktop && desktop->HoldsOwnOffer()) desktop.reset();
  return desktop;
}

// Resets only the local content; callers then tell the desktop clipboard what replaces it.
void TClipboard::ClearContent() {
  FText.clear();
  FHasText = false;
  FBitmap.reset();
  FPicture.reset();
  FTaken.reset();
}

void TClipboard::Clear() {
  ClearContent();
  if (auto desktop = CurrentHook(DesktopClipboard())) desktop->OfferNothing();
}

bool TClipboard::HasFormat(uint16_t Format) const {
  if (auto other = OtherProgram()) return other->Offers(Format);
  // FHasText, not FText's emptiness, decides, so text set to "" still counts as text. Formats
  // other than CF_TEXT and CF_BITMAP are answered false locally.
  if (Format == CF_TEXT) return FHasText;
  return Format == CF_BITMAP && FBitmap != nullptr;
}

std::string TClipboard::GetAsText() const {
  if (auto other = OtherProgram()) return other->ReadText().value_or(std::string());
  return FHasText ? FText : std::string();
}

void TClipboard::SetAsText(const std::string& Value) {
  ClearContent();
  FText = Value;
  FHasText = true;
  if (auto desktop = CurrentHook(DesktopClipboard())) desktop->OfferText(Value);
}

void TClipboard::OfferBitmap() {
  // FBitmap is a shared pointer, so the desktop clipboard receives the same bitmap the clipboard
  // keeps rather than a copy.
  if (auto desktop = CurrentHook(DesktopClipboard())) desktop->OfferPicture(FBitmap);
}

void TClipboard::SetBitmap(std::unique_ptr<TBitmap> Bitmap) {
  ClearContent();
  FBitmap = std::move(Bitmap);
  // A null bitmap empties the clipboard for every program instead of offering nothing local.
  if (FBitmap) {
    OfferBitmap();
  } else if (auto desktop = CurrentHook(DesktopClipboard())) {
    desktop->OfferNothing();
  }
}

const TBitmap* TClipboard::GetBitmap() const {
  if (auto other = OtherProgram()) {
    // FTaken is mutable so this const read can keep the bitmap; the pointer returned stays valid
    // until the next read or ClearContent replaces it.
    FTaken = other->ReadPicture();
    return FTaken.get();
  }
  return FBitmap.get();
}

void TClipboard::Assign(TGraphic& Graphic) {
  uint16_t format = 0;
  std::unique_ptr<TBitmap> data;
  // The format answered by the graphic is not used. The default SaveToClipboardFormat throws
  // before the clipboard is touched, and a null Data empties the clipboard through SetBitmap.
  Graphic.SaveToClipboardFormat(format, data);
  SetBitmap(std::move(data));
}

void TClipboard::Assign(const TVemBitmap32& Picture) {
  // Both copies are built before ClearContent, so a throwing copy leaves the old clipboard content
  // intact.
  auto copy = std::make_unique<TVemBitmap32>();
  copy->Assign(Picture);
  auto bitmap = std::make_shared<TBitmap>();
  Picture.AssignTo(*bitmap);
  ClearContent();
  FPicture = std::move(copy);
  FBitmap = std::move(bitmap);
  OfferBitmap();
}

void TClipboard::AssignTo(TVemBitmap32& Dest) const {
  // Order of sources: another program's picture, then the 32-bit picture as it was put, then the
  // platform bitmap.
  if (auto other = OtherProgram()) {
    FTaken = other->ReadPicture();
    if (!FTaken) throw EInvalidOperation("Clipboard does not hold a picture");
    Dest.Assign(*FTaken);
  } else if (FPicture) {
    Dest.Assign(*FPicture);
  } else if (FBitmap) {
    Dest.Assign(*FBitmap);
  } else {
    throw EInvalidOperation("Clipboard does not hold a picture");
  }
}

TClipboard& Clipboard() {
  static TClipboard clipboard;
  return clipboard;
}
