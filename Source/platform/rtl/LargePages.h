#pragma once

#include <cstddef>

// Large buffers (decoded frames, 32-bit bitmaps) are touched page by page the first time they are written;
// in a short process those first-touch faults cost more than the work on the pixels. Where the system
// offers transparent huge pages on request, AdviseHugePages asks for them on the 2 MiB-aligned part of
// [Data, Data + Size), before the buffer is first written. Buffers smaller than kHugePageSize, and systems
// without the feature, are left as they are. The contents and the use of the memory do not change.
inline constexpr size_t kHugePageSize = size_t{2} << 20;

void AdviseHugePages(void* Data, size_t Size);
