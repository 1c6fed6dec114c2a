#include "RgbRows.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KESTRA_RGB_SHUFFLE 1
#endif

// The byte loop is three to five times slower than a vector shuffle on a whole picture, and the build targets
// the base x86-64 set, so the shuffles are chosen at run time.

namespace {

void SwapBytewise(const uint8_t* Source, uint8_t* Dest, size_t Pixels) {
  for (size_t x = 0; x < Pixels; ++x, Source += 3, Dest += 3) {
    const uint8_t first = Source[0];
    Dest[0] = Source[2];
    Dest[1] = Source[1];
    Dest[2] = first;
  }
}

#ifdef KESTRA_RGB_SHUFFLE
// Five pixels per 16-byte shuffle. The sixteenth byte is stored unchanged, so the next block, which starts at
// that byte, still reads the source byte when Source == Dest.
__attribute__((target("ssse3"))) void SwapSsse3(const uint8_t* Source, uint8_t* Dest, size_t Pixels) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  size_t x = 0;
  for (; x + 6 <= Pixels; x += 5) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Source + 3 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + 3 * x), _mm_shuffle_epi8(v, order));
  }
  SwapBytewise(Source + 3 * x, Dest + 3 * x, Pixels - x);
}

// Eight pixels (24 bytes) per step: the two halves of the register each take four pixels, are shuffled, and
// are packed back together; exactly 24 bytes are stored, so Source == Dest reads only bytes not yet stored.
__attribute__((target("avx2"))) void SwapAvx2(const uint8_t* Source, uint8_t* Dest, size_t Pixels) {
  const __m256i spread = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, -1, -1, -1, -1,  //
                                         2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, -1, -1, -1, -1);
  const __m256i pack = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  size_t x = 0;
  // The 32-byte load reads 8 bytes past the step's 24.
  for (; x + 11 <= Pixels; x += 8) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Source + 3 * x));
    v = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(v, spread), order), pack);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dest + 3 * x), _mm256_castsi256_si128(v));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(Dest + 3 * x + 16), _mm256_extracti128_si256(v, 1));
  }
  SwapBytewise(Source + 3 * x, Dest + 3 * x, Pixels - x);
}

// Twenty-one pixels per 64-byte byte permutation; the last byte is stored unchanged, as in SwapSsse3.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void SwapAvx512(const uint8_t* Source, uint8_t* Dest,
                                                                       size_t Pixels) {
  alignas(64) uint8_t indices[64];
  for (int i = 0; i < 63; ++i) indices[i] = uint8_t(i - i % 3 + 2 - i % 3);
  indices[63] = 63;
  const __m512i order = _mm512_load_si512(indices);
  size_t x = 0;
  for (; x + 22 <= Pixels; x += 21)
    _mm512_storeu_si512(Dest + 3 * x, _mm512_maskz_permutexvar_epi8(~__mmask64(0), order,
                                                                    _mm512_loadu_si512(Source + 3 * x)));
  SwapBytewise(Source + 3 * x, Dest + 3 * x, Pixels - x);
}

#endif

}  // namespace

std::vector<TRgbSwap> RgbSwapForms() {
  std::vector<TRgbSwap> forms;
#ifdef KESTRA_RGB_SHUFFLE
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw")) forms.push_back(SwapAvx512);
  if (__builtin_cpu_supports("avx2")) forms.push_back(SwapAvx2);
  if (__builtin_cpu_supports("ssse3")) forms.push_back(SwapSsse3);
#endif
  forms.push_back(SwapBytewise);
  return forms;
}

void CopySwappingRedBlue(const uint8_t* Source, uint8_t* Dest, size_t Pixels) {
  static const TRgbSwap swap = RgbSwapForms().front();
  swap(Source, Dest, Pixels);
}
