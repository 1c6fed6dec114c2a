#pragma once

// `TDcxGraphic`: DCX files, a table of up to 1023 page offsets followed by PCX pages.

#include <memory>

#include "VemPcxGr.h"

class EDcxError : public Exception {
 public:
  explicit EDcxError(std::string message) : Exception(std::move(message)) {}
};

constexpr uint32_t DcxMagic = 987654321;

class TDcxGraphic : public TPcxGraphic {
 public:
  TDcxGraphic() = default;
  ~TDcxGraphic() override = default;
  std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TDcxGraphic>(); }
  bool CanLoadFromStream(TStream* Stream) override;
  int ReadPageCount(TStream* Stream) override;
  void LoadPage(TStream* Stream, int PageIndex) override;
  void SaveToStream(TStream* Stream) override;
  void AppendToStream(TStream* Stream) override;
};
