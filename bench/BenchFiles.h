// Test objects of the benchmarks, made with the toolkit's own element list and writer: a small image file, a
// data set with many elements, and dental radiographs (12 bits stored in 16 allocated). Shared by the
// Google Benchmark programs and the process-level harness; not part of the product.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DCM_Dataset.h"

namespace kestra::bench {

using Bytes = std::vector<uint8_t>;

// A radiograph-like monochrome frame: smooth anatomy-sized shapes, tooth-like bright bands and sensor noise,
// samples in [0, 2^BitsStored). BitsStored up to 8 gives 1-byte samples, above that 2-byte little-endian.
Bytes DentalFrame(int Columns, int Rows, int BitsStored, uint32_t Seed = 42);

// The image pixel module of a monochrome frame, with a window that shows the whole stored range.
void AddImageModule(TDicomAttributes& List, int Columns, int Rows, int BitsAllocated, int BitsStored);

// About seventy patient, study, series, equipment and acquisition elements of the usual VRs (texts, dates,
// times, numbers as text, binary numbers); Index varies the names, numbers and UIDs between files.
void AddPatientStudy(TDicomAttributes& List, int Index);

// Appends Data as the one native frame of the pixel data element.
void AddNativeFrame(TDicomAttributes& List, const Bytes& Data, int TransferSyntax);

// A small object: the header above and a 64 x 64 frame of 12 bits.
std::unique_ptr<TDicomDataset> SmallDataset(int Index);

// A data set with many elements: the header above, PrivateGroups private groups (creator plus PerGroup
// elements of rotating VRs, some multi-valued) and a sequence of Items items of about ten elements each.
// No pixel data.
std::unique_ptr<TDicomDataset> ManyElementDataset(int PrivateGroups, int PerGroup, int Items);

// Elements in a data set, counted through every sequence item (items themselves not counted).
int CountElements(TDicomAttributes& List);

// A dental radiograph Columns x Rows, 16 bits allocated, 12 stored, native frame.
std::unique_ptr<TDicomDataset> DentalDataset(int Columns, int Rows);
// The same picture scaled to 8 bits (for JPEG baseline).
std::unique_ptr<TDicomDataset> DentalDataset8(int Columns, int Rows);

// Walks every element of List (and of every sequence item) and appends one dump line per element:
// "(gggg,eeee) VR Name [value\value...]". Answers the number of elements written.
int DumpElements(TDicomAttributes& List, std::string& Out, int Depth = 0);

}  // namespace kestra::bench
