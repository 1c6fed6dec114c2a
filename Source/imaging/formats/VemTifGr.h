#pragma once

// `TTiffGraphic`: TIFF files through libtiff, read from and written to a `TStream`.

#include <array>
#include <memory>
#include <string>

#include "DibGraphic.h"

class TStreamAppend;

enum TTiffCompression : uint8_t {
  tcNone,
  tcPackbits,
  tcCcittGroup3_1D,
  tcCcittGroup3_2D,
  tcCcittGroup4,
  tcZLib,
  tcJpeg
};

// "None", "Packbits", ... "JPEG".
std::string TiffCompressionName(TTiffCompression Compression);

class ETiffError : public Exception {
 public:
  // The text is "ETiffError " followed by the failing operation's text.
  explicit ETiffError(const std::string& Operation) : Exception("ETiffError " + Operation) {}
};

class TCustomTiffTag : public TObject {
 public:
  bool Load = false;
  bool Save = false;
  std::string Value;
};

constexpr int TiffUserTagCount = 20;
constexpr uint32_t TiffFirstUserTag = 40000;

class TTiffGraphic : public TDibGraphic {
 public:
  TTiffGraphic();
  ~TTiffGraphic() override;

  std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TTiffGraphic>(); }
  void Assign(TPersistent* Source) override;
  void SaveToStream(TStream* Stream) override;
  bool CanLoadFromStream(TStream* Stream) override;
  int ReadPageCount(TStream* Stream) override;
  void LoadPage(TStream* Stream, int PageIndex) override;
  void AppendToStream(TStream* Stream) override;
  // Also sets the default compression of the format: CCITT Group 4 for black and white, Packbits for the
  // other formats except 16 bits.
  void NewImage(int Width, int Height, TImageFormat ImageFormat, const TLogPalette* Palette, int XDpi,
                int YDpi) override;

  TTiffCompression GetCompression() const { return FCompression; }
  // Raises "%s compression not supported with %s images" when the image format does not allow it.
  void SetCompression(TTiffCompression Value);
  int RowsPerStrip = 2147483647;
  // 1-based: UserTags(1) is tag 40000.
  TCustomTiffTag& UserTags(int Index) { return *FUserTags.at(size_t(Index - 1)); }
  std::string DocumentName, ImageDescription, Make, Model, PageName, Software, DateTime, Artist, HostComputer;
  // JPEG quality when the compression is JPEG; 0 means 75.
  uint8_t JpegQuality = 0;

 private:
  // Append, for mode "a", holds the writes into the file's old bytes.
  void Write(TStream* Stream, const char* Mode, int Rows, TStreamAppend* Append = nullptr);
  TTiffCompression FCompression = tcNone;
  std::array<std::unique_ptr<TCustomTiffTag>, TiffUserTagCount> FUserTags;
};
