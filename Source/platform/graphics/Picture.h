#pragma once

// The platform's picture classes: `TGraphic`, the abstract picture that a file format implements, and
// `TPicture`, which holds one graphic and keeps the process-wide registry of the graphic classes by file
// extension and by clipboard format. `TClipboard` is the program's clipboard: text or one picture, shared
// with the other programs of the desktop where the window layer offers a desktop clipboard.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Classes.h"
#include "Exception.h"
#include "Graphics.h"
#include "GraphicsTypes.h"

class TVemBitmap32;

class EInvalidGraphic : public Exception {
 public:
  explicit EInvalidGraphic(std::string message) : Exception(std::move(message)) {}
};

// The clipboard formats of the platform: text and bitmap.
constexpr uint16_t CF_TEXT = 1;
constexpr uint16_t CF_BITMAP = 2;

// The class name of an object as the program spells it ("TBitmap"), for messages.
std::string ClassNameOf(const TObject* Object);

class TGraphic : public TPersistent {
 public:
  TGraphic() = default;
  ~TGraphic() override = default;
  TGraphic(const TGraphic&) = delete;
  TGraphic& operator=(const TGraphic&) = delete;

  // A new, empty object of the same class (the virtual constructor).
  virtual std::unique_ptr<TGraphic> NewInstance() const = 0;

  // Copies Source into this graphic. The default asks Source to assign itself (AssignTo) and raises
  // EConvertError "Cannot assign a %s to a %s" when it cannot.
  virtual void Assign(TPersistent* Source);
  // Copies this graphic into Dest; the default raises EConvertError "Cannot assign a %s to a %s".
  virtual void AssignTo(TPersistent* Dest);

  virtual void Draw(TCanvas& Canvas, const TRect& Rect) = 0;
  virtual bool GetEmpty() const = 0;
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  virtual void SetWidth(int Value) = 0;
  virtual void SetHeight(int Value) = 0;
  virtual void LoadFromStream(TStream* Stream) = 0;
  virtual void SaveToStream(TStream* Stream) = 0;
  // Data is the clipboard's bitmap; Palette is not used on this platform (no palette device).
  virtual void LoadFromClipboardFormat(uint16_t Format, const TBitmap* Data, const void* Palette);
  // Answers the format and a bitmap for the clipboard.
  virtual void SaveToClipboardFormat(uint16_t& Format, std::unique_ptr<TBitmap>& Data);

  void LoadFromFile(const std::string& FileName);
  // Writes SaveToStream's bytes into a new file beside FileName that replaces it only once they are all
  // written: when anything fails the old file stays as it was. A write the file refused raises EWriteError
  // "Cannot write file \"<FileName>\": <the system's reason>", whatever the format made of it.
  void SaveToFile(const std::string& FileName);

  TNotifyEvent OnChange;

 protected:
  void Changed() {
    if (OnChange) OnChange(this);
  }
};

using TGraphicFactory = std::function<std::unique_ptr<TGraphic>()>;

struct TFileFormat {
  std::string Extension;  // without the dot, as registered
  std::string Description;
  std::string ClassName;
  TGraphicFactory Create;
};

class TPicture : public TPersistent {
 public:
  // Registers ClassName under Extension (matched without regard to case); a later registration of the same
  // extension replaces the earlier one.
  static void RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                 const std::string& ClassName, TGraphicFactory Create);
  static void RegisterClipboardFormat(uint16_t Format, const std::string& ClassName, TGraphicFactory Create);
  // Removes every file and clipboard registration of the class.
  static void UnregisterGraphicClass(const std::string& ClassName);
  // The file formats in registration order.
  static std::vector<TFileFormat> FileFormats();
  // The format registered for an extension (with or without the dot), or nullptr.
  static const TFileFormat* FindFileFormat(const std::string& Extension);
  static bool SupportsClipboardFormat(uint16_t Format);

  TGraphic* GetGraphic() const { return FGraphic.get(); }
  void SetGraphic(std::unique_ptr<TGraphic> Value) { FGraphic = std::move(Value); }
  int GetWidth() const { return FGraphic ? FGraphic->GetWidth() : 0; }
  int GetHeight() const { return FGraphic ? FGraphic->GetHeight() : 0; }

  // Loads a file with the class registered for its extension; an unknown extension raises EInvalidGraphic
  // "Unknown picture file extension (.%s)".
  void LoadFromFile(const std::string& FileName);
  // Saves the graphic (nothing when there is none).
  void SaveToFile(const std::string& FileName);
  // Loads the clipboard's bitmap with the class registered for Format; an unregistered format raises
  // EInvalidGraphic "Unsupported clipboard format".
  void LoadFromClipboardFormat(uint16_t Format, const TBitmap* Data, const void* Palette);

 private:
  std::unique_ptr<TGraphic> FGraphic;
};

// The clipboard that the programs of a desktop share, as a window layer offers it (the X11 backend installs
// one while it runs; without one the clipboard stays inside the process). Called on the thread of the
// window layer.
class TDesktopClipboard {
 public:
  virtual ~TDesktopClipboard() = default;

  // Make this program the clipboard's owner, offering Text, a Picture, or nothing (an empty clipboard), in
  // place of whatever the clipboard held.
  virtual void OfferText(const std::string& Text) = 0;
  virtual void OfferPicture(std::shared_ptr<const TBitmap> Picture) = 0;
  virtual void OfferNothing() = 0;
  // Whether the clipboard still holds this program's last offer: false before the first one and once
  // another program has taken the clipboard.
  virtual bool HoldsOwnOffer() = 0;

  // What another program holds on the clipboard, each read with a bounded wait for its answer: whether it
  // offers Format (CF_TEXT, CF_BITMAP), its text as UTF-8 (nullopt: none), its picture (nullptr: none).
  virtual bool Offers(uint16_t Format) = 0;
  virtual std::optional<std::string> ReadText() = 0;
  virtual std::unique_ptr<TBitmap> ReadPicture() = 0;
};

// Installs the desktop clipboard that TClipboard goes through (nullptr: none, the clipboard stays inside
// the process); answers the one it replaced.
std::shared_ptr<TDesktopClipboard> SetDesktopClipboard(std::shared_ptr<TDesktopClipboard> Value);

// The program's clipboard: text or one picture; putting either replaces what was there. A picture put as
// a 32-bit bitmap comes back unchanged through AssignTo and as a 24-bit bitmap through GetBitmap; one put as
// a platform bitmap comes back opaque through AssignTo. Open and Close bracket a use; they nest.
//
// With a desktop clipboard installed, what is put here is offered to the other programs as well, and once
// another program has taken the clipboard, HasFormat, GetAsText, GetBitmap and AssignTo answer what that
// program offers (opaque pictures); Clear leaves an empty clipboard for every program.
class TClipboard : public TPersistent {
 public:
  TClipboard();
  ~TClipboard() override;

  void Open() { ++FOpenCount; }
  void Close() {
    if (FOpenCount > 0) --FOpenCount;
  }
  void Clear();
  bool HasFormat(uint16_t Format) const;

  std::string GetAsText() const;  // "" without text
  void SetAsText(const std::string& Value);

  // Takes the bitmap as the clipboard's content.
  void SetBitmap(std::unique_ptr<TBitmap> Bitmap);
  // The clipboard's picture as a platform bitmap, or nullptr. One taken from another program stays valid
  // until the clipboard is read or changed again.
  const TBitmap* GetBitmap() const;
  // Puts a copy of Graphic on the clipboard (its SaveToClipboardFormat).
  void Assign(TGraphic& Graphic);
  // Puts a copy of the picture on the clipboard.
  void Assign(const TVemBitmap32& Picture);
  // Copies the picture into Dest; raises EInvalidOperation "Clipboard does not hold a picture" without one.
  void AssignTo(TVemBitmap32& Dest) const;

 private:
  void ClearContent();
  void OfferBitmap();
  // The desktop clipboard when another program holds the clipboard, else nullptr (our own content answers).
  std::shared_ptr<TDesktopClipboard> OtherProgram() const;

  int FOpenCount = 0;
  std::string FText;
  bool FHasText = false;
  std::shared_ptr<TBitmap> FBitmap;
  std::unique_ptr<TVemBitmap32> FPicture;   // the picture as it was put, when it was a 32-bit bitmap
  mutable std::unique_ptr<TBitmap> FTaken;  // the picture last taken from another program
};

// The clipboard of the program.
TClipboard& Clipboard();
