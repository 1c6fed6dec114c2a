#include "ImageCacheJournal.h"

#include <cstring>

namespace {

constexpr char kMagic[8] = {'K', 'C', 'J', 'R', 'N', 'L', '0', '1'};
constexpr uint32_t kMaxEntrySize = 1u << 20;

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
  if (table > TJournalEntry::Images || operation > 1) return false;
  Entry.Table = static_cast<TJournalEntry::TTable>(table);
  Entry.Put = operation == 0;
  Entry.Key = r.Text();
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
      default:
        return false;
    }
    field.Kind = static_cast<TJournalField::TKind>(kind);
    Entry.Fields.push_back(std::move(field));
  }
  return !r.Failed && r.Bytes.empty();
}

}  // namespace

std::string JournalHeader(uint64_t Generation) {
  std::string header(kMagic, sizeof kMagic);
  PutInteger(header, Generation, 8);
  return header;
}

bool ReadJournalHeader(std::string_view Bytes, uint64_t& Generation) {
  if (Bytes.size() < kJournalHeaderSize || Bytes.substr(0, sizeof kMagic) != std::string_view(kMagic, 8))
    return false;
  TReader r{Bytes.substr(sizeof kMagic, 8)};
  Generation = r.Integer(8);
  return true;
}

std::string EncodeJournalEntry(const TJournalEntry& Entry) {
  std::string body;
  PutInteger(body, Entry.Table, 1);
  PutInteger(body, Entry.Put ? 0 : 1, 1);
  PutText(body, Entry.Key);
  if (Entry.Put) {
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
  std::string framed;
  PutInteger(framed, body.size(), 4);
  PutInteger(framed, Checksum(body), 4);
  return framed + body;
}

size_t DecodeJournalEntries(std::string_view Bytes, std::vector<TJournalEntry>& Entries) {
  size_t used = 0;
  for (;;) {
    TReader r{Bytes.substr(used)};
    const uint64_t size = r.Integer(4);
    const uint64_t checksum = r.Integer(4);
    if (r.Failed || size > kMaxEntrySize || r.Bytes.size() < size) return used;
    const std::string_view body = r.Bytes.substr(0, size);
    TJournalEntry entry;
    if (Checksum(body) != checksum || !DecodeEntry(body, entry)) return used;
    Entries.push_back(std::move(entry));
    used += 8 + size;
  }
}
