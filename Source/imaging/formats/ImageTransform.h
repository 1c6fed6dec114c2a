#pragma once

// Transforms of a whole `TDibGraphic`: the base with its progress report, and the negative.

#include "DibGraphic.h"

class TImageTransform : public TObject {
 public:
  // Transforms Graphic in place; the base runs ApplyOnDest into a temporary image and assigns it back.
  virtual void Apply(TDibGraphic& Graphic);
  // Dest becomes the transformed Source; the base raises "Method %s not implemented for %s class".
  virtual void ApplyOnDest(TDibGraphic& Source, TDibGraphic& Dest);

  TProgressEvent OnProgress;

 protected:
  void Progress(int Current, int Low, int High);
  int FLastProgress = -1;
};

// Complements the colours: gray and black-and-white bytes, true-colour components, or the palette of a
// colour-palette image (its pixel indices stay). 16-bit images are left as they are.
class TNegativeTransform : public TImageTransform {
 public:
  void Apply(TDibGraphic& Graphic) override;
  void ApplyOnDest(TDibGraphic& Source, TDibGraphic& Dest) override;
};
