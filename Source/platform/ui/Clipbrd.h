#pragma once

// The clipboard, held in the process: text and one picture. Putting either replaces what was there.

#include <memory>
#include <string>

class TVemBitmap32;

enum TClipboardFormat { CF_TEXT = 1, CF_BITMAP = 2 };

class TClipboard {
 public:
  TClipboard();
  ~TClipboard();

  std::string GetAsText() const;  // "" without text
  void SetAsText(const std::string& Value);
  // Takes a copy of the picture.
  void Assign(const TVemBitmap32& Picture);
  // Copies the picture into Dest; raises EInvalidOperation "Clipboard does not hold a picture" without one.
  void AssignTo(TVemBitmap32& Dest) const;
  bool HasFormat(TClipboardFormat Format) const;
  void Clear();

 private:
  std::string FText;
  bool FHasText = false;
  std::unique_ptr<TVemBitmap32> FPicture;
};

// The clipboard of the process.
TClipboard& Clipboard();
