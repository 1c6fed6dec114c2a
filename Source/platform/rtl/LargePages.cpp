#include "LargePages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

void AdviseHugePages(void* Data, size_t Size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (Data == nullptr || Size < kHugePageSize) return;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(Data);
  const uintptr_t first = (begin + kHugePageSize - 1) & ~(uintptr_t{kHugePageSize} - 1);
  const uintptr_t last = (begin + Size) & ~(uintptr_t{kHugePageSize} - 1);
  if (last <= first) return;
  // Only a hint: a refusal (no such feature, memory of another kind) leaves ordinary pages.
  (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)Data;
  (void)Size;
#endif
}
