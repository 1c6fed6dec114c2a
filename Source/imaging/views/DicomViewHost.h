#pragma once

// How an image view reaches the controls above it that it works with: the multi-viewer that holds views as
// the items of its grid, and the thumbnail strip from which data sets are dragged onto a view. Those
// controls implement these interfaces; the view finds the host through its MultiViewer field (the stack
// tool) or its parent (a drop), and the strip as the source of a drag.

#include <cstdint>
#include <string>

class TDicomDatasets;
class TDicomDataset;

// The multi-viewer that holds a view as one of its items.
class IDicomViewHost {
 public:
  virtual ~IDicomViewHost() = default;
  // Index of the data set in the host's first unlocked item; moving it moves every unlocked item along.
  virtual int GetCurrentImage() const = 0;
  virtual void SetCurrentImage(int Value) = 0;
  // A drop from the strip: the host shows the strip's list, limited to the series whose Series Instance UID
  // is set next.
  virtual void SetDicomDatasets(TDicomDatasets* Value) = 0;
  virtual void SetCurrentSeriesUID(const std::string& Value) = 0;
  // The end of a drop: draw-object kind 0 on the host and all its items, then the host lays itself out again.
  virtual void FinishDrop() = 0;
};

// How the strip lays out its cells: one per data set, one per series, and two layouts a drop ignores.
enum TViewGridMode : uint8_t { vgmStandardGrid = 0, vgmSeriesGrid = 1, vgmMixColGrid = 2, vgmPrintGrid = 3 };

// The thumbnail strip as the source of a drag onto a view.
class IDicomDropSource {
 public:
  virtual ~IDicomDropSource() = default;
  // The list the strip shows (nullptr when none).
  virtual TDicomDatasets* GetDropDatasets() const = 0;
  // The data set of the cell the drag began on (in the series grid the series' first data set); nullptr when
  // it began on an empty cell or the data set has left the list since.
  virtual TDicomDataset* GetDropDataset() const = 0;
  virtual TViewGridMode GetViewGridMode() const = 0;
};
