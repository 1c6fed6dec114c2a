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
// (in the order of the AddIfMissing calls; Index -1).
struct TDictRow {
  int Index;
  uint32_t Tag;
  uint8_t VR;
  std::string_view Name;
  std::string_view VM;
};
extern const TDictRow StandardDictRows[];
extern const int StandardDictRowsCount;
extern const TDictRow OverlayDictRows[];
extern const int OverlayDictRowsCount;
extern const TDictRow AdditionDictRows[];
extern const int AdditionDictRowsCount;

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

// vemmsg_eng.tsv: the English texts by position in the message block.
struct TMessageRow {
  int Number;
  std::string_view Text;
};
extern const TMessageRow VemMsgEngRows[];
extern const int VemMsgEngRowCount;

}  // namespace kestra::detail
