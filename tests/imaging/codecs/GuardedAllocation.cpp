// Operator new and delete for a test program that must see writes past the end of a buffer made by code the
// sanitizers do not instrument (FFmpeg, the codec libraries). Every block gets a mapping of its own that
// ends with a page nobody may touch; the block ends as close to that page as its 16-byte alignment allows,
// and the few bytes between are filled with a pattern that delete checks. A write past a block stops the
// program at the writing instruction, or, within the last 15 bytes, when the block is freed, naming its
// size. Linked into a test executable, these replace the library's operators for the whole program.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr size_t kAlignment = 16;
constexpr uint8_t kPattern = 0xA5;

// Kept just before the block.
struct BlockHeader {
  void* Base;
  size_t Length;
  size_t Size;
};
constexpr size_t kHeaderRoom = (sizeof(BlockHeader) + kAlignment - 1) / kAlignment * kAlignment;

size_t PageSize() {
  static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

void* Allocate(size_t Size) {
  const size_t page = PageSize();
  const size_t rounded = (Size + kAlignment - 1) / kAlignment * kAlignment;
  const size_t length = (kHeaderRoom + rounded + page - 1) / page * page + page;
  void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  uint8_t* guard = static_cast<uint8_t*>(base) + length - page;
  if (::mprotect(guard, page, PROT_NONE) != 0) {
    ::munmap(base, length);
    return nullptr;
  }
  uint8_t* block = guard - rounded;
  std::memset(block + Size, kPattern, rounded - Size);
  const BlockHeader header{base, length, Size};
  std::memcpy(block - kHeaderRoom, &header, sizeof header);
  return block;
}

void Release(void* Block) {
  if (Block == nullptr) return;
  uint8_t* block = static_cast<uint8_t*>(Block);
  BlockHeader header;
  std::memcpy(&header, block - kHeaderRoom, sizeof header);
  const size_t rounded = (header.Size + kAlignment - 1) / kAlignment * kAlignment;
  for (size_t i = header.Size; i < rounded; ++i) {
    if (block[i] != kPattern) {
      std::fprintf(stderr, "GuardedAllocation: a write %zu bytes past the end of a block of %zu bytes\n",
                   i - header.Size, header.Size);
      std::abort();
    }
  }
  ::munmap(header.Base, header.Length);
}

void* AllocateOrThrow(size_t Size) {
  void* block = Allocate(Size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(size_t Size) {
  return AllocateOrThrow(Size);
}

void* operator new[](size_t Size) {
  return AllocateOrThrow(Size);
}

void* operator new(size_t Size, const std::nothrow_t&) noexcept {
  return Allocate(Size);
}

void* operator new[](size_t Size, const std::nothrow_t&) noexcept {
  return Allocate(Size);
}

void operator delete(void* Block) noexcept {
  Release(Block);
}

void operator delete[](void* Block) noexcept {
  Release(Block);
}

void operator delete(void* Block, size_t) noexcept {
  Release(Block);
}

void operator delete[](void* Block, size_t) noexcept {
  Release(Block);
}

void operator delete(void* Block, const std::nothrow_t&) noexcept {
  Release(Block);
}

void operator delete[](void* Block, const std::nothrow_t&) noexcept {
  Release(Block);
}
