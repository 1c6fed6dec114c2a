#pragma once

// `TTgaGraphic`: Truevision Targa and Vista files through the bitmap module.

#include <memory>

#include "DibGraphic.h"

class ETgaError : public Exception {
 public:
  explicit ETgaError(std::string message) : Exception(std::move(message)) {}
};

class TTgaGraphic : public TDibGraphic {
 public:
  TTgaGraphic() = default;
  std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TTgaGraphic>(); }
  // One page: the whole file from the stream's position.
  void LoadFromStream(TStream* Stream) override;
  void LoadPage(TStream* Stream, int PageIndex) override;
  // 8-bit colour-mapped or 24-bit true colour, bottom row first.
  void SaveToStream(TStream* Stream) override;
  bool CanLoadFromStream(TStream* Stream) override;
};
