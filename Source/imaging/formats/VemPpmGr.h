#pragma once

// `TPpmGraphic`: the portable bitmap, graymap and pixmap formats (P1 to P6), plain and raw.

#include <memory>

#include "DibGraphic.h"

class TPpmGraphic : public TDibGraphic {
 public:
  TPpmGraphic() = default;

  std::unique_ptr<TGraphic> NewInstance() const override { return std::make_unique<TPpmGraphic>(); }
  void SaveToStream(TStream* Stream) override;
  bool CanLoadFromStream(TStream* Stream) override;
  void LoadPage(TStream* Stream, int PageIndex) override;

  // Write the raw variants (P4, P5, P6); loading sets it from the file.
  bool Raw = false;
};
