// Colour tables of an image (TDicomImagePalette) and the decoder of segmented palette tables.
//
// An image keeps a list of colour tables (TDicomImage::LUTs). A table made by the constructor or read from a
// 768-byte LUT stream has 256 entries per channel and is indexed by the windowed display value; a table
// loaded from the Palette Color Lookup Table elements of a data set has the descriptor's number of entries
// (up to 65536), starts at the descriptor's first mapped value and is indexed by the stored sample.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Classes.h"
#include "GraphicsTypes.h"

class TDicomImagePalette : public TObject {
 public:
  // Three tables of 256 entries, all 0; FirstMapped 0; the rectangle (0, 0, 0, 0).
  TDicomImagePalette();

  std::vector<uint8_t> Red;
  std::vector<uint8_t> Green;
  std::vector<uint8_t> Blue;
  // The input value that entry 0 of the tables stands for.
  int FirstMapped = 0;
  // Image pixels coloured by this table. Unlike a raster rectangle both bounds belong to it: it holds the
  // pixels with Left <= X <= Right and Top <= Y <= Bottom. Left == Right or Top == Bottom stands for the
  // whole image.
  TRect Rect;

  // True when the rectangle holds pixel (X, Y) (column X, row Y).
  bool Contains(int X, int Y) const;
  // The entries of the three tables for input Value: entry Value - FirstMapped, a value below the first
  // mapped one taking entry 0 and one past the end of a table its last entry; 0 from an empty table.
  void Lookup(int Value, uint8_t& R, uint8_t& G, uint8_t& B) const;
};

// Decodes segmented palette-table data (PS3.3 C.7.9.2) given as 16-bit words into Dest, from entry 0 on;
// answers the number of entries produced. Discrete segments (opcode 0) copy their words; linear segments
// (opcode 1) run from the previous entry (0 before the first entry) to their end value with integer steps;
// indirect segments (opcode 2) repeat segments found at a byte offset of the data (no nesting). Segments
// that claim more words than Data holds end the decoding; entries beyond Dest are not written; other
// opcodes are skipped word by word.
// With EntryBits of 8 or fewer (the descriptor's third value) the data are bytes, one item each in Data:
// opcodes, lengths and values take a byte, and an indirect segment's byte offset takes four (least
// significant first).
int DecodeSegmentedLUT(std::span<const uint16_t> Data, std::span<uint16_t> Dest, int EntryBits = 16);
