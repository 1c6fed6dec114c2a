#pragma once

// `TJpegGraphic`: JPEG (JFIF) files through libjpeg-turbo, gray or true colour.

#include <memory>

#include "DibGraphic.h"

class EJpegError : public Exception {
 public:
  explicit EJpegError(std::string message) : Exception(std::move(message)) {}
};

class TJpegGraphic : public TDibGraphic {
 public:
  TJpegGraphic() = default;

  std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TJpegGraphic>(); }
  void SaveToStream(TStream* Stream) override;
  // True for a file that starts with a JFIF application marker.
  bool CanLoadFromStream(TStream* Stream) override;
  // Reads the JPEG data from the stream's position; PageIndex is not used.
  void LoadPage(TStream* Stream, int PageIndex) override;

  uint8_t Quality = 80;
  bool Progressive = false;
  bool OptimizeCoding = false;

 private:
  struct TDecodeState;
  struct TEncodeState;
  void Decode(TDecodeState& State, TStream* Stream);
  void Encode(TEncodeState& State, TStream* Stream, uint8_t* Line, int Components);
};
