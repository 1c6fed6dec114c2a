/*
 * Turns journal entries into framed, escaped bytes and reads them back, in both the marked layout
 * and the older length-prefixed one. An entry body holds the table, the operation, the key text
 * and, for a put, a counted list of named typed fields, all little-endian, with a four-byte
 * checksum of the body before it. Decoding goes over the bytes after the header, hands each
 * candidate body to DecodeEntry through a TReader, and lets a TDamageTracker record where whole
 * entries end and where the first bad run before a whole entry starts. ReadJournalHeader gives the
 * format that DecodeJournalEntries dispatches on.
 */
#include "ImageCacheJournal.h"

#include <cstring>

namespace {

constexpr char kMagic[8] = {'K', 'C', 'J', 'R', 'N', 'L', '0', '2'};
constexpr char kLengthPrefixedMagic[8] = {'K', 'C', 'J', 'R', 'N', 'L', '0', '1'};
// The two escape results differ from both kMarker and kEscape, so an escaped payload never holds a
// marker byte.
constexpr char kMarker = '\xC0', kEscape = '\xDB', kEscapedMarker = '\xDC', kEscapedEscape = '\xDD';

// Writes the low Bytes bytes of Value, least significant first; higher bytes are not written, e.g.
// 0x1234 with Bytes 1 writes only 0x34.
void PutInteger(std::string& Out, uint64_t Value, int Bytes) {
  for (int i = 0; i < Bytes; ++i) Out.push_back(static_cast<char>((Value >> (8 * i)) & 0xFF));
}

void PutText(std::string& Out, std::string_view Text) {
  PutInteger(Out, Text.size(), 4);
  Out.append(Text);
}

uint32_t Checksum(std::string_view Bytes) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (const char c : Bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

// Reads values from the bytes of one entry; Failed once a read went past the end.
struct TReader {
  std::string_view Bytes;
  bool Failed = false;

  uint64_t Integer(int Size) {
    // A short read consumes nothing and returns 0; later reads still run, so callers test Failed
    // once afterwards.
    if (Bytes.size() < static_cast<size_t>(Size)) {
      Failed = true;
      return 0;
    }
    uint64_t value = 0;
    for (int i = 0; i < Size; ++i) value |= uint64_t(static_cast<unsigned char>(Bytes[size_t(i)])) << (8 * i);
    Bytes.remove_prefix(static_cast<size_t>(Size));
    return value;
  }
  std::string Text() {
    const uint64_t size = Integer(4);
    // The length is checked against what remains, so a length past the end fails instead of
    // yielding shorter text.
    if (Failed || Bytes.size() < size) {
      Failed = true;
      return {};
    }
    std::string text(Bytes.substr(0, size));
    Bytes.remove_prefix(size);
    return text;
  }
};

bool DecodeEntry(std::string_view Bytes, TJournalEntry& Entry) {
  TReader r{Bytes};
  const uint64_t table = r.Integer(1), operation = r.Integer(1);
  // Only values that name a TTable member or a known operation are cast below; anything larger
  // rejects the entry.
  if (table > TJournalEntry::Images || operation > 1) return false;
  Entry.Table = static_cast<TJournalEntry::TTable>(table);
  Entry.Put = operation == 0;
  Entry.Key = r.Text();
  // A delete carries no field count and no fields.
  const uint64_t count = Entry.Put ? r.Integer(2) : 0;
  for (uint64_t i = 0; i < count && !r.Failed; ++i) {
    TJournalField field;
    field.Name = r.Text();
    const uint64_t kind = r.Integer(1);
    switch (kind) {
      case TJournalField::Null:
        break;
      case TJournalField::Text:
        field.TextValue = r.Text();
        break;
      case TJournalField::Integer:
        field.IntegerValue = static_cast<int64_t>(r.Integer(8));
        break;
      case TJournalField::Real: {
        const uint64_t bits = r.Integer(8);
        std::memcpy(&field.RealValue, &bits, sizeof bits);
        break;
      }
      // An unknown field kind rejects the whole entry.
      default:
        return false;
    }
    field.Kind = static_cast<TJournalField::TKind>(kind);
    Entry.Fields.push_back(std::move(field));
  }
  // Bytes left after the last field also reject it, so the body must be consumed exactly.
  return !r.Failed && r.Bytes.empty();
}

// Entries written before markers: length, checksum and bytes. Size is what the entry takes.
bool DecodeLengthPrefixedEntry(std::string_view Bytes, TJournalEntry& Entry, size_t& Size) {
  TReader r{Bytes};
  const uint64_t size = r.Integer(4);
  const uint64_t checksum = r.Integer(4);
  if (r.Failed || r.Bytes.size() < size) return false;
  const std::string_view body = r.Bytes.substr(0, size);
  if (Checksum(body) != checksum || !DecodeEntry(body, Entry)) return false;
  // The four length bytes and four checksum bytes plus the body, e.g. a 20-byte body gives Size
  // 28.
  Size = 8 + size;
  return true;
}

// The bytes between two markers, with the escapes taken back; false for an escape that is not one.
bool Unescape(std::string_view Chunk, std::string& Out) {
  Out.clear();
  Out.reserve(Chunk.size());
  for (size_t i = 0; i < Chunk.size(); ++i) {
    if (Chunk[i] != kEscape) {
      Out.push_back(Chunk[i]);
    } else if (++i < Chunk.size() && (Chunk[i] == kEscapedMarker || Chunk[i] == kEscapedEscape)) {
      Out.push_back(Chunk[i] == kEscapedMarker ? kMarker : kEscape);
    } else {
      return false;
    }
  }
  return true;
}

bool DecodeMarkedEntry(std::string_view Chunk, TJournalEntry& Entry) {
  std::string payload;
  // At least the four checksum bytes must remain after unescaping.
  if (!Unescape(Chunk, payload) || payload.size() < 4) return false;
  TReader r{payload};
  const uint64_t checksum = r.Integer(4);
  return Checksum(r.Bytes) == checksum && DecodeEntry(r.Bytes, Entry);
}

// Notes bytes that are no whole entry, from At on, and whole entries after them.
struct TDamageTracker {
  TJournalScan& Scan;
  bool InBadBytes = false;
  size_t BadStart = 0;

  // Only the first Bad of a run sets BadStart, so consecutive bad offsets collapse to one start.
  void Bad(size_t At) {
    if (!InBadBytes) BadStart = At;
    InBadBytes = true;
  }
  void Whole(size_t End) {
    // Only bad bytes that a whole entry follows count as damage, and only the first such run is
    // kept; bad bytes after the last whole entry leave Damaged false and form the torn tail.
    if (InBadBytes && !Scan.Damaged) {
      Scan.Damaged = true;
      Scan.DamageAt = BadStart;
    }
    InBadBytes = false;
    Scan.End = End;
  }
};

// Where an entry does not read, the next one is looked for byte by byte: these entries have nothing
// else to be found by.
TJournalScan DecodeLengthPrefixed(std::string_view Bytes, std::vector<TJournalEntry>& Entries) {
  TJournalScan scan;
  TDamageTracker tracker{scan};
  for (size_t at = 0; at < Bytes.size();) {
    TJournalEntry entry;
    size_t size = 0;
    if (DecodeLengthPrefixedEntry(Bytes.substr(at), entry, size)) {
      Entries.push_back(std::move(entry));
      at += size;
      tracker.Whole(at);
    } else {
      tracker.Bad(at);
      // Moving on one byte means a run of n unreadable bytes is tried n times, each from its own
      // offset.
      ++at;
    }
  }
  return scan;
}

// Each stretch between two markers is an entry, or nothing (two markers in a row), or bad bytes; what
// follows the last marker has not been ended by one and is not read.
TJournalScan DecodeMarked(std::string_view Bytes, std::vector<TJournalEntry>& Entries) {
  TJournalScan scan;
  TDamageTracker tracker{scan};
  for (size_t at = 0;;) {
    const size_t marker = Bytes.find(kMarker, at);
    // Bytes after the last marker are never decoded, so End stays at the last whole entry.
    if (marker == std::string_view::npos) break;
    const std::string_view chunk = Bytes.substr(at, marker - at);
    // Each entry opens and closes with a marker, so adjacent entries leave an empty chunk between
    // them, and the first leading marker leaves one at offset 0; these count neither as whole nor
    // as bad.
    if (!chunk.empty()) {
      TJournalEntry entry;
      if (DecodeMarkedEntry(chunk, entry)) {
        Entries.push_back(std::move(entry));
        // End lies just past the closing marker.
        tracker.Whole(marker + 1);
      } else {
        tracker.Bad(at);
      }
    }
    at = marker + 1;
  }
  return scan;
}

}  // namespace

std::string JournalHeader(uint64_t Generation) {
  std::string header(kMagic, sizeof kMagic);
  PutInteger(header, Generation, 8);
  return header;
}

TJournalFormat ReadJournalHeader(std::string_view Bytes, uint64_t& Generation) {
  // Generation is left untouched when the header is too short or its magic is unknown.
  if (Bytes.size() < kJournalHeaderSize) return TJournalFormat::None;
  const std::string_view magic = Bytes.substr(0, sizeof kMagic);
  TJournalFormat format = TJournalFormat::None;
  if (magic == std::string_view(kMagic, sizeof kMagic))
    format = TJournalFormat::Marked;
  else if (magic == std::string_view(kLengthPrefixedMagic, sizeof kLengthPrefixedMagic))
    format = TJournalFormat::LengthPrefixed;
  else
    return TJournalFormat::None;
  // The generation is the eight bytes after the magic, little-endian.
  TReader r{Bytes.substr(sizeof kMagic, 8)};
  Generation = r.Integer(8);
  return format;
}

std::string EncodeJournalEntry(const TJournalEntry& Entry) {
  std::string body;
  PutInteger(body, Entry.Table, 1);
  // Put is written as 0 and delete as 1, matching DecodeEntry's test operation == 0.
  PutInteger(body, Entry.Put ? 0 : 1, 1);
  PutText(body, Entry.Key);
  if (Entry.Put) {
    // The field count is written in two bytes.
    PutInteger(body, Entry.Fields.size(), 2);
    for (const TJournalField& field : Entry.Fields) {
      PutText(body, field.Name);
      PutInteger(body, field.Kind, 1);
      switch (field.Kind) {
        case TJournalField::Null:
          break;
        case TJournalField::Text:
          PutText(body, field.TextValue);
          break;
        case TJournalField::Integer:
          PutInteger(body, static_cast<uint64_t>(field.IntegerValue), 8);
          break;
        case TJournalField::Real: {
          uint64_t bits = 0;
          std::memcpy(&bits, &field.RealValue, sizeof bits);
          PutInteger(body, bits, 8);
          break;
        }
      }
    }
  }
  std::string payload;
  PutInteger(payload, Checksum(body), 4);
  payload += body;
  // The leading marker ends any unterminated bytes already in front of it, so they read as a
  // separate bad chunk and are not joined to this entry.
  std::string framed(1, kMarker);
  // The reserve only sizes capacity for about one escape per 16 bytes plus the two markers.
  framed.reserve(payload.size() + payload.size() / 16 + 2);
  for (const char c : payload) {
    if (c == kMarker || c == kEscape) {
      framed.push_back(kEscape);
      framed.push_back(c == kMarker ? kEscapedMarker : kEscapedEscape);
    } else {
      framed.push_back(c);
    }
  }
  framed.push_back(kMarker);
  return framed;
}

TJournalScan DecodeJournalEntries(std::string_view Bytes, TJournalFormat Format,
                                  std::vector<TJournalEntry>& Entries) {
  switch (Format) {
    case TJournalFormat::LengthPrefixed:
      return DecodeLengthPrefixed(Bytes, Entries);
    case TJournalFormat::Marked:
      return DecodeMarked(Bytes, Entries);
    case TJournalFormat::None:
      break;
  }
  // None adds no entries and gives a scan with End 0 and no damage.
  return {};
}
