// Rows of the tables generated at build time by tools/tablegen from Source/data/dict/tables/*.tsv.
// Only the modules that build the process-wide tables read them.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestra::detail {

// vr.tsv: codes 0 to 28 in order, then further names of codes.
struct TVRRow {
  std::string_view Name;
  uint8_t Code;
  uint8_t Size;
};
extern const TVRRow VRRows[];
extern const int VRRowCount;

// dict_standard.tsv (ascending tag order, explicit indices), dict_overlays.tsv and dict_additions.tsv
// (in the order of the AddIfMissing calls; Index -1). Name and VM are NUL-terminated texts held in the
// row itself: pointers would make the loader relocate some 11,000 of them in every process at start.
struct TDictRow {
  int Index;
  uint32_t Tag;
  uint8_t VR;
  char Name[72];
  char VM[8];
};
extern const TDictRow StandardDictRows[];
extern const int StandardDictRowsCount;
extern const TDictRow OverlayDictRows[];
extern const int OverlayDictRowsCount;
extern const TDictRow AdditionDictRows[];
extern const int AdditionDictRowsCount;

// The process-wide dictionary resolved by the generator exactly as TDDictArray::FillStandard resolves it:
// one place per entry in ascending tag order, with the entry's final index and its row (Table 0 standard,
// 1 overlay, 2 addition rows; Row the position in that array).
struct TDictPlace {
  uint32_t Tag;
  int32_t Index;
  uint8_t Table;
  uint16_t Row;
};
extern const TDictPlace DictPlacesByTag[];
extern const int DictPlaceCount;
// Positions in DictPlacesByTag in ascending order of Index.
extern const uint16_t DictPositionsByIndex[];

// uids.tsv, in build order.
struct TUIDRow {
  int Code;
  int Kind;
  std::string_view Abbreviation;
  std::string_view UID;
  std::string_view Description;
};
extern const TUIDRow UIDRows[];
extern const int UIDRowCount;
// Positions in UIDRows in ascending code order (rows of one code in build order) and in byte order of UID.
extern const uint16_t UIDRowsByCode[];
extern const uint16_t UIDRowsByUID[];

// vemmsg_eng.tsv: the English texts by position in the message block.
struct TMessageRow {
  int Number;
  std::string_view Text;
};
extern const TMessageRow VemMsgEngRows[];
extern const int VemMsgEngRowCount;

}  // namespace kestra::detail
