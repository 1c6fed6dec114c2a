#include "RleCodec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "LittleEndian.h"

namespace {

constexpr size_t kHeaderSize = 64;
constexpr int kMaxSegments = 15;

// Where the bytes of one segment live in a raw frame: first byte and distance between bytes.
struct SegmentPlace {
  size_t First;
  size_t Stride;
};

// Layout of the segments of a frame; samples split into byte planes, most significant byte first.
struct RleLayout {
  int SampleBytes = 1;
  int Segments = 1;
  size_t Pixels = 0;
  size_t FrameSize = 0;
  bool Planar = false;

  SegmentPlace Place(int segment) const {
    const int sample = segment / SampleBytes;
    const int byteInSample = SampleBytes - 1 - segment % SampleBytes;  // little-endian raw samples
    if (Planar)
      return {static_cast<size_t>(sample) * Pixels * SampleBytes + byteInSample,
              static_cast<size_t>(SampleBytes)};
    return {static_cast<size_t>(sample) * SampleBytes + byteInSample, static_cast<size_t>(Segments)};
  }
};

// Samples whose raw width is not a whole number of RLE byte planes (17 to 24 bits) have no layout here.
RleLayout MakeLayout(const TCodecFrameInfo& Info, int headerSegments, bool decoding) {
  RleLayout layout;
  layout.FrameSize = CodecFrameSize(Info);
  layout.SampleBytes = CodecSampleBytes(Info.BitsAllocated);
  layout.Segments = layout.SampleBytes * Info.SamplesPerPixel;
  layout.Pixels = static_cast<size_t>(Info.Columns) * static_cast<size_t>(Info.Rows);
  layout.Planar = Info.PlanarConfiguration == 1 && Info.SamplesPerPixel > 1;
  if ((Info.BitsAllocated + 7) / 8 != layout.SampleBytes || layout.Segments > kMaxSegments) {
    if (decoding)
      throw ERleError("the RLE Segment #" + std::to_string(headerSegments) + " is not support now");
    throw ERleError("the RLE Segment is not support now");
  }
  return layout;
}

// PackBits decoding of Src into the `count` contiguous bytes at Dest; bytes past `count` are dropped and a
// segment that ends early leaves the rest 0. Away from the ends of source and plane, every literal and every
// run is one copy or fill of the longest size (128 bytes) whose surplus the next ones overwrite: the short
// runs of noisy samples then cost no branch on their length.
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) void DecodeSegment(const uint8_t* src,
                                                                                       size_t size,
                                                                                       uint8_t* dest,
                                                                                       size_t count) {
  constexpr size_t kLongest = 128;
  size_t pos = 0;
  size_t produced = 0;
  while (produced < count && pos < size) {
    const int n = static_cast<int8_t>(src[pos++]);
    if (n >= 0) {
      const size_t length = static_cast<size_t>(n) + 1;
      if (pos + kLongest <= size && produced + kLongest <= count) {
        std::memcpy(dest + produced, src + pos, kLongest);
        produced += length;
        pos += length;
        continue;
      }
      const size_t available = std::min(length, size - pos);
      const size_t take = std::min(available, count - produced);
      std::memcpy(dest + produced, src + pos, take);
      produced += take;
      pos += available;
    } else if (n != -128) {
      if (pos >= size) break;
      const size_t length = static_cast<size_t>(1 - n);
      if (produced + kLongest <= count) {
        std::memset(dest + produced, src[pos++], kLongest);
        produced += length;
        continue;
      }
      const size_t take = std::min(length, count - produced);
      std::memset(dest + produced, src[pos++], take);
      produced += take;
    }
  }
  if (produced < count) std::memset(dest + produced, 0, count - produced);
}

// PackBits decoding of one segment a piece at a time, for segments whose bytes interleave: the pieces of
// all planes stay in the first-level cache between decoding and interleaving. A code is decoded whole, so
// a piece may end up to 127 bytes past what was asked; the caller keeps those bytes for the next piece.
class TSegmentPieces {
 public:
  static constexpr size_t kLongest = 128;

  TSegmentPieces() = default;
  TSegmentPieces(const uint8_t* Src, size_t Size) : FSrc(Src), FSize(Size) {}

  // Appends to Dest[Have ...] until at least Want bytes are there and answers the new count. Dest holds
  // Want + kLongest bytes. Once the segment is used up, the rest of the plane is 0.
  __attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) size_t Fill(uint8_t* Dest, size_t Have,
                                                                                  size_t Want) {
    const uint8_t* const src = FSrc;
    const size_t size = FSize;
    size_t pos = FPos;
    while (Have < Want && pos + kLongest + 1 <= size) Step(src, pos, Dest, Have);
    // Near the segment's end, each code is taken as far as the segment goes.
    while (Have < Want) {
      if (pos >= size) {
        std::memset(Dest + Have, 0, Want - Have);
        Have = Want;
        break;
      }
      const int n = static_cast<int8_t>(src[pos++]);
      if (n >= 0) {
        size_t length = static_cast<size_t>(n) + 1;
        if (pos + kLongest <= size) {
          std::memcpy(Dest + Have, src + pos, kLongest);
        } else {
          length = std::min(length, size - pos);
          std::memcpy(Dest + Have, src + pos, length);
        }
        pos += length;
        Have += length;
      } else if (n != -128 && pos < size) {
        std::memset(Dest + Have, src[pos++], kLongest);
        Have += static_cast<size_t>(1 - n);
      }
    }
    FPos = pos;
    return Have;
  }

  // Fill for two segments at once, the two byte planes of 16-bit samples. Their codes form two chains of
  // dependent loads (where a code starts depends on the code before), which the processor works on side by
  // side when they are decoded in turn. Away from the segments' ends, a code is decoded without a branch on
  // its kind: 128 bytes of the literal or of the run's value, chosen by a mask, so that codes of noisy data
  // whose kinds follow no pattern cost no mispredicted branches.
  __attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) static void FillPair(
      TSegmentPieces& A, uint8_t* DestA, size_t& HaveA, TSegmentPieces& B, uint8_t* DestB, size_t& HaveB,
      size_t Want) {
    const uint8_t* const srcA = A.FSrc;
    const uint8_t* const srcB = B.FSrc;
    size_t posA = A.FPos, posB = B.FPos, haveA = HaveA, haveB = HaveB;
    // The header and the 128 bytes after it lie inside both segments.
    while (haveA < Want && haveB < Want && posA + kLongest + 1 <= A.FSize && posB + kLongest + 1 <= B.FSize) {
      Step(srcA, posA, DestA, haveA);
      Step(srcB, posB, DestB, haveB);
    }
    A.FPos = posA;
    B.FPos = posB;
    HaveA = A.Fill(DestA, haveA, Want);
    HaveB = B.Fill(DestB, haveB, Want);
  }

 private:
  // One code whose header is at Src[Pos] with 128 bytes after it. A code of n >= 0 is a literal of n + 1
  // bytes, one of n < 0 a run of 1 - n: either way |n| + 1 bytes, and the next code starts 2 + n bytes on
  // for a literal, 2 for a run. The arithmetic below has no branch on the kind. A code of -128 (no bytes)
  // never comes from a PackBits encoder and takes the branch.
  static inline __attribute__((always_inline)) void Step(const uint8_t* Src, size_t& Pos, uint8_t* Dest,
                                                         size_t& Have) {
    using TWords = uint64_t __attribute__((vector_size(64)));
    const int n = static_cast<int8_t>(Src[Pos]);
    if (__builtin_expect(n == -128, 0)) {
      ++Pos;
      return;
    }
    const int run = n >> 31;  // all ones for a run, 0 for a literal
    const uint64_t literalMask = ~static_cast<uint64_t>(static_cast<int64_t>(run));
    const uint64_t fill = Src[Pos + 1] * uint64_t{0x0101010101010101};
    TWords low, high;
    std::memcpy(&low, Src + Pos + 1, 64);
    std::memcpy(&high, Src + Pos + 65, 64);
    low = (low & literalMask) | (fill & ~literalMask);
    high = (high & literalMask) | (fill & ~literalMask);
    std::memcpy(Dest + Have, &low, 64);
    std::memcpy(Dest + Have + 64, &high, 64);
    Have += static_cast<size_t>((n ^ run) - run) + 1;
    Pos += 2 + static_cast<size_t>(n & ~run);
  }

  const uint8_t* FSrc = nullptr;
  size_t FSize = 0;
  size_t FPos = 0;
};

// Interleaves `planes` byte planes of `count` bytes each into Dest, byte k of each group of `planes` bytes
// coming from plane k. The common cases are written out so that the compiler vectorises them.
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) void InterleavePlanes(
    const uint8_t* const* plane, int planes, size_t count, uint8_t* dest) {
  if (planes == 2 && std::endian::native == std::endian::little) {
    const uint8_t* a = plane[0];
    const uint8_t* b = plane[1];
    for (size_t i = 0; i < count; ++i) {
      const uint16_t pair = static_cast<uint16_t>(a[i] | (b[i] << 8));
      std::memcpy(dest + 2 * i, &pair, 2);
    }
  } else if (planes == 2) {
    const uint8_t* a = plane[0];
    const uint8_t* b = plane[1];
    for (size_t i = 0; i < count; ++i) {
      dest[2 * i] = a[i];
      dest[2 * i + 1] = b[i];
    }
  } else if (planes == 3) {
    const uint8_t* a = plane[0];
    const uint8_t* b = plane[1];
    const uint8_t* c = plane[2];
    for (size_t i = 0; i < count; ++i) {
      dest[3 * i] = a[i];
      dest[3 * i + 1] = b[i];
      dest[3 * i + 2] = c[i];
    }
  } else {
    for (int k = 0; k < planes; ++k) {
      const uint8_t* p = plane[k];
      for (size_t i = 0; i < count; ++i) dest[i * planes + k] = p[i];
    }
  }
}

}  // namespace

namespace {

using SegmentOffsets = std::array<size_t, kMaxSegments + 1>;

void CheckHeaderSize(std::span<const uint8_t> Src) {
  if (Src.size() < kHeaderSize)
    throw ERleError("RLE frame of " + std::to_string(Src.size()) +
                    " bytes is shorter than its 64-byte header");
}

RleLayout DecodingLayout(std::span<const uint8_t> Src, const TCodecFrameInfo& Info) {
  return MakeLayout(Info, static_cast<int>(std::min<uint32_t>(ReadLe32(Src.data()), 0x7FFFFFFF)), true);
}

// Reads the segment count and offsets of the header (offsets[Segments] is the end of the frame) and checks
// that the segments can fill the frame at all: a PackBits pair of bytes yields at most 128, so a frame
// whose segments, even at that expansion, fall short of its size is refused before anything is decoded
// or allocated. Segments that are merely short are zero-filled by the decoder.
SegmentOffsets ReadSegmentOffsets(std::span<const uint8_t> Src, const RleLayout& layout) {
  const uint32_t headerSegments = ReadLe32(Src.data());
  if (headerSegments != static_cast<uint32_t>(layout.Segments))
    throw ERleError("RLE frame holds " + std::to_string(headerSegments) + " segments, expected " +
                    std::to_string(layout.Segments));

  SegmentOffsets offsets{};
  for (int k = 0; k < layout.Segments; ++k) {
    const uint32_t offset = ReadLe32(Src.data() + 4 + 4 * k);
    if (offset < kHeaderSize || offset > Src.size())
      throw ERleError("RLE segment " + std::to_string(k + 1) + " offset " + std::to_string(offset) +
                      " lies outside the frame of " + std::to_string(Src.size()) + " bytes");
    if (k > 0 && offset < offsets[k - 1])
      throw ERleError("RLE segment " + std::to_string(k + 1) + " offset " + std::to_string(offset) +
                      " lies before the previous segment");
    offsets[k] = offset;
  }
  offsets[layout.Segments] = Src.size();

  uint64_t mostBytes = 0;
  for (int k = 0; k < layout.Segments; ++k) mostBytes += (offsets[k + 1] - offsets[k]) / 2 * 128;
  if (mostBytes < layout.FrameSize)
    throw ERleError("RLE frame of " + std::to_string(Src.size()) + " bytes cannot fill a frame of " +
                    std::to_string(layout.FrameSize) + " bytes");
  return offsets;
}

}  // namespace

void CheckRleFrame(std::span<const uint8_t> Src, const TCodecFrameInfo& Info) {
  CheckHeaderSize(Src);
  ReadSegmentOffsets(Src, DecodingLayout(Src, Info));
}

size_t DecodeRleFrame(std::span<const uint8_t> Src, const TCodecFrameInfo& Info, std::span<uint8_t> Dest) {
  CheckHeaderSize(Src);
  const RleLayout layout = DecodingLayout(Src, Info);
  if (Dest.size() < layout.FrameSize)
    throw ECodecError("RLE output buffer of " + std::to_string(Dest.size()) + " bytes is too small for " +
                      std::to_string(layout.FrameSize) + " bytes");
  const SegmentOffsets offsets = ReadSegmentOffsets(Src, layout);

  // Segments whose bytes lie next to each other in the frame (one-byte planar samples, or a single segment)
  // decode straight into place. Otherwise each group of segments that interleave (all of them, or the byte
  // planes of one sample when planar) decodes into contiguous planes that are then interleaved, a piece of
  // the frame at a time, so that the planes never leave the cache.
  const int group = layout.Planar ? layout.SampleBytes : layout.Segments;
  if (group == 1) {
    for (int k = 0; k < layout.Segments; ++k)
      DecodeSegment(Src.data() + offsets[k], offsets[k + 1] - offsets[k], Dest.data() + layout.Place(k).First,
                    layout.Pixels);
    return layout.FrameSize;
  }
  constexpr size_t kPiece = 4096;
  constexpr size_t kPieceBytes = kPiece + 2 * TSegmentPieces::kLongest;
  std::vector<uint8_t> pieces(static_cast<size_t>(group) * kPieceBytes);
  std::array<const uint8_t*, kMaxSegments> planes{};
  for (int first = 0; first < layout.Segments; first += group) {
    size_t base = layout.Place(first).First;
    for (int j = 1; j < group; ++j) base = std::min(base, layout.Place(first + j).First);
    std::array<TSegmentPieces, kMaxSegments> segments{};
    std::array<size_t, kMaxSegments> have{};
    for (int j = 0; j < group; ++j) {
      segments[static_cast<size_t>(j)] =
          TSegmentPieces(Src.data() + offsets[first + j], offsets[first + j + 1] - offsets[first + j]);
      // The group's bytes are `group` apart; segment first + j lands on byte Place(first + j) - base of each.
      planes[layout.Place(first + j).First - base] = pieces.data() + static_cast<size_t>(j) * kPieceBytes;
    }
    for (size_t done = 0; done < layout.Pixels; done += kPiece) {
      const size_t piece = std::min(kPiece, layout.Pixels - done);
      if (group == 2) {
        TSegmentPieces::FillPair(segments[0], pieces.data(), have[0], segments[1],
                                 pieces.data() + kPieceBytes, have[1], piece);
      } else {
        for (int j = 0; j < group; ++j) {
          uint8_t* plane = pieces.data() + static_cast<size_t>(j) * kPieceBytes;
          have[static_cast<size_t>(j)] =
              segments[static_cast<size_t>(j)].Fill(plane, have[static_cast<size_t>(j)], piece);
        }
      }
      InterleavePlanes(planes.data(), group, piece, Dest.data() + base + done * static_cast<size_t>(group));
      // What a piece decoded past its end starts the next one.
      for (int j = 0; j < group; ++j) {
        uint8_t* plane = pieces.data() + static_cast<size_t>(j) * kPieceBytes;
        size_t& kept = have[static_cast<size_t>(j)];
        kept -= piece;
        std::memmove(plane, plane + piece, kept);
      }
    }
  }
  return layout.FrameSize;
}

std::vector<uint8_t> DecodeRleFrame(std::span<const uint8_t> Src, const TCodecFrameInfo& Info) {
  CheckRleFrame(Src, Info);
  std::vector<uint8_t> out = AllocateFrameBuffer(CodecFrameSize(Info), "a decoded RLE frame");
  DecodeRleFrame(Src, Info, out);
  return out;
}

void EncodeRleSegment(std::span<const uint8_t> Data, int Count, int Stride, std::vector<uint8_t>& Out) {
  if (Count <= 0) return;
  if (Stride < 1 || (static_cast<size_t>(Count) - 1) * static_cast<size_t>(Stride) >= Data.size())
    throw ECodecError("RLE segment of " + std::to_string(Count) + " bytes " + std::to_string(Stride) +
                      " apart does not fit " + std::to_string(Data.size()) + " bytes of data");

  std::array<uint8_t, 128> literals;
  int literalCount = 0;
  int run = 0;
  uint8_t last = 0;

  auto writeLiterals = [&] {
    if (literalCount == 0) return;
    Out.push_back(static_cast<uint8_t>(literalCount - 1));
    Out.insert(Out.end(), literals.begin(), literals.begin() + literalCount);
    literalCount = 0;
  };
  // A run of r is written as 257 - r: a run of one comes out as 00 b, a literal of one byte.
  auto writeRun = [&] {
    if (run == 0) return;
    Out.push_back(static_cast<uint8_t>(257 - run));
    Out.push_back(last);
    run = 0;
  };

  const uint8_t* p = Data.data();
  for (int i = 0; i < Count; ++i, p += Stride) {
    const uint8_t b = *p;
    if (literalCount == 0) {
      if (run == 0) {
        run = 1;
      } else if (b == last) {
        if (++run == 128) writeRun();
      } else if (run >= 3) {
        writeRun();
        run = 1;
      } else {
        for (int k = 0; k < run; ++k) literals[literalCount++] = last;
        literals[literalCount++] = b;
        run = 0;
      }
    } else if (run > 0) {
      if (b == last) {
        if (++run == 128) {
          writeLiterals();
          writeRun();
        }
      } else {
        writeLiterals();
        writeRun();
        run = 1;
      }
    } else if (b == literals[literalCount - 1]) {
      --literalCount;
      run = 2;
    } else {
      literals[literalCount++] = b;
    }
    last = b;
    if (literalCount == 128) writeLiterals();
  }
  writeLiterals();
  writeRun();
}

std::vector<uint8_t> EncodeRleFrame(std::span<const uint8_t> Data, const TCodecFrameInfo& Info) {
  const RleLayout layout = MakeLayout(Info, 0, false);
  if (Data.size() < layout.FrameSize)
    throw ECodecError("RLE encoder got " + std::to_string(Data.size()) + " bytes for a frame of " +
                      std::to_string(layout.FrameSize) + " bytes");
  if (layout.Pixels > 0x7FFFFFFF) throw ERleError("RLE frame is too large");

  std::vector<uint8_t> out(kHeaderSize, 0);
  WriteLe32(out.data(), static_cast<uint32_t>(layout.Segments));
  for (int k = 0; k < layout.Segments; ++k) {
    if (out.size() > 0xFFFFFFFFu) throw ERleError("RLE frame is too large");
    WriteLe32(out.data() + 4 + 4 * k, static_cast<uint32_t>(out.size()));
    const SegmentPlace place = layout.Place(k);
    EncodeRleSegment(Data.subspan(place.First), static_cast<int>(layout.Pixels),
                     static_cast<int>(place.Stride), out);
    if (out.size() % 2 != 0) out.push_back(0);
  }
  return out;
}
