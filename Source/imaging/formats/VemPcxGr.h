#pragma once

// `TPcxGraphic`: ZSoft PC Paintbrush files through the bitmap module.

#include <memory>

#include "DibGraphic.h"

class TPcxGraphic : public TDibGraphic {
 public:
  TPcxGraphic() = default;
  std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TPcxGraphic>(); }
  void SaveToStream(TStream* Stream) override;
  bool CanLoadFromStream(TStream* Stream) override;
  void LoadPage(TStream* Stream, int PageIndex) override;
};
