// Value-representation table and data dictionary of the toolkit.
//
// Both tables are process-wide, made once on first use (thread-safe) and read-only afterwards.
// The rows come from the data files in Source/data/dict/tables, turned into C++ by tools/tablegen,
// which also resolves the process-wide dictionary's order and indices so that start-up builds nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// VR code: the toolkit's number for a value representation. Codes are the positions in the VR table;
// any byte value may occur (an element read with an unknown VR keeps code 0).
enum TVRCode : uint8_t {
  vrUNKNOWN = 0,  // VR not known; written as UN
  vrUL = 1,
  vrUI = 2,
  vrUS = 3,
  vrAE = 4,
  vrAT = 5,
  vrLO = 6,
  vrSH = 7,
  vrOB = 8,
  vrCS = 9,
  vrSQ = 10,
  vrDA = 11,
  vrTM = 12,
  vrST = 13,
  vrPN = 14,
  vrIS = 15,
  vrDS = 16,
  vrAS = 17,
  vrLT = 18,
  vrSL = 19,
  vrFD = 20,
  vrUS_SS = 21,  // "US or SS" in the standard dictionary; written as US
  vrOW_OB = 22,  // "OB or OW" in the standard dictionary; written as OW
  vrSS = 23,
  vrOW = 24,
  vrNONE = 25,  // item and delimitation tags (FFFE,xxxx)
  vrFL = 26,
  vrUT = 27,
  vrDT = 28,
};

// Number of VR codes (0 to 28).
inline constexpr int VRCodeCount = 29;

// One name of the VR table.
struct TDicomTypeItem {
  std::string Name;
  TVRCode Code = vrUNKNOWN;
};

// The VR table: the 29 names of the codes plus "??" (code 9, CS) and "UN" (code 0), 31 items.
class TDicomTypeArray {
 public:
  TDicomTypeArray();  // fills and sorts
  virtual ~TDicomTypeArray();
  TDicomTypeArray(const TDicomTypeArray&) = delete;
  TDicomTypeArray& operator=(const TDicomTypeArray&) = delete;

  // The item with exactly this name (byte-wise, case-sensitive), or nullptr.
  const TDicomTypeItem* FindByName(std::string_view Name) const;

  int GetCount() const { return static_cast<int>(FItems.size()); }
  // Items in ascending order of Name.
  const TDicomTypeItem& GetItemByName(int I) const { return *FByName[I]; }
  // Items in ascending order of Code (stable: "??" and "UN" follow the item with the same code).
  const TDicomTypeItem& GetItemByCode(int I) const { return *FByCode[I]; }

 protected:
  // Adds the items (called once by the constructor).
  virtual void Fill();
  void Add(std::string Name, TVRCode Code);

 private:
  std::vector<std::unique_ptr<TDicomTypeItem>> FItems;
  std::vector<const TDicomTypeItem*> FByName;
  std::vector<const TDicomTypeItem*> FByCode;
};

// The process-wide VR table.
const TDicomTypeArray& DicomTypeTable();

// The VR code of a VR name (two letters from an explicit-VR stream, or a table name such as "US_SS").
// "UN" gives 0, "??" gives 9. An unknown name raises Exception with the text
// GetTypeCode: Error DICOM Data type code:"<Letters>".
TVRCode GetTypeCode(std::string_view Letters);

// The same lookup without raising: false (and Code = vrUNKNOWN) for a name the table does not hold.
// The stream reader uses it to read VRs of later editions of the standard (OD, OF, OL, OV, SV, UC,
// UR, UV) and other unknown letters as raw values of VR code 0 in the long (32-bit length) form.
bool TryGetTypeCode(std::string_view Letters, TVRCode& Code);

// Fixed value size of a VR code: 4 for UL, AT, SL, FL; 2 for US, US_SS, SS; 8 for FD; 0 otherwise
// (including codes outside 0 to 28).
int GetVRValueSize(int VR);

// The name of a VR code in the VR table ("US_SS", "UNKNOWN"), or "" outside 0 to 28.
std::string_view GetVRName(int VR);

// One dictionary entry.
class TDDictEntry {
 public:
  TDDictEntry(uint16_t Group, uint16_t Element, TVRCode VR, std::string Name, std::string VM);

  uint32_t Tag = 0;  // group in the high 16 bits, element in the low 16 bits
  TVRCode VR = vrUNKNOWN;
  std::string Name;
  std::string VM;  // value multiplicity as text: "1", "1-n", "2-2n", ...
  int Index = 0;   // dictionary index; 0 until the dictionary sets it

  uint16_t GetGroup() const { return static_cast<uint16_t>(Tag >> 16); }
  uint16_t GetElement() const { return static_cast<uint16_t>(Tag & 0xFFFF); }
};

// The process-wide default entries, outside the dictionary. Lookups answer a miss with one of them;
// compare an entry with them by identity (address) to learn that a tag is not in the dictionary.
//   UnknownDictEntry():     (FFFF,FFFF), VR 0, "Unknow Item", VM "1", index 0
//   GroupLengthDictEntry(): (FFFF,0000), VR UL, "Group Length Item", VM "1", index 0
const TDDictEntry& UnknownDictEntry();
const TDDictEntry& GroupLengthDictEntry();

// The data dictionary: entries ordered by tag (unsigned) and by index; owns the entries.
class TDDictArray {
 public:
  // An empty dictionary (FillStandard adds the standard entries).
  TDDictArray();
  virtual ~TDDictArray();
  TDDictArray(const TDDictArray&) = delete;
  TDDictArray& operator=(const TDDictArray&) = delete;

  // The entry with this tag; when there is none, GroupLengthDictEntry() if the element is 0000,
  // else UnknownDictEntry(). Never nullptr.
  const TDDictEntry* FindByTag(uint32_t Tag) const;
  const TDDictEntry* Find(uint16_t Group, uint16_t Element) const {
    return FindByTag((static_cast<uint32_t>(Group) << 16) | Element);
  }
  // The entry with this index, or UnknownDictEntry(). Never nullptr.
  const TDDictEntry* FindByIndex(int Index) const;

  int GetCount() const;
  // I-th entry in tag order / in index order (0 <= I < GetCount()).
  const TDDictEntry& GetEntryByTag(int I) const;
  const TDDictEntry& GetEntryByIndex(int I) const;

  // Appends an entry with an explicit index to both lists (no sorting, no duplicate test).
  void AddEntry(int Index, uint16_t Group, uint16_t Element, TVRCode VR, std::string Name, std::string VM);
  // Adds an entry when no entry has the tag and returns true; otherwise adds nothing, returns false.
  // Note the order of the last two arguments (VM before Name). The new entry's index is one more
  // than the largest index in the dictionary, so indices stay unique.
  bool AddIfMissing(uint16_t Group, uint16_t Element, TVRCode VR, std::string VM, std::string Name);
  // Sorts the tag list by tag (unsigned) and the index list by index.
  void Sort();

  // Adds the standard entries, the repeated overlay groups and the toolkit's additions from the
  // generated tables one by one, then sorts. The process-wide dictionary holds the same entries with the
  // same indices, read from lookups the generator resolved ahead (UseGeneratedEntries).
  void FillStandard();

 protected:
  // The three steps of FillStandard's standard entries; each calls the next at its end.
  virtual void FillPart1();
  virtual void FillPart2();
  virtual void FillPart3();

  // Makes an empty dictionary answer with the entries FillStandard would add, without adding any: the
  // lookups search the generator's sorted tables, and each entry object is made the first time a lookup
  // answers it (thread-safe; the same object every time). A later AddEntry, AddIfMissing or Sort first
  // takes every entry into the ordinary lists, keeping the objects. On a dictionary that is not empty it
  // calls FillStandard.
  void UseGeneratedEntries();

 private:
  class TGeneratedEntries;
  // Before a change to a dictionary that uses the generated entries: moves them into the lists.
  void TakeGeneratedEntries();

  std::unique_ptr<TGeneratedEntries> FGenerated;
  std::vector<std::unique_ptr<TDDictEntry>> FEntries;
  std::vector<const TDDictEntry*> FByTag;
  std::vector<const TDDictEntry*> FByIndex;
  std::unordered_set<uint32_t> FTags;  // every tag present, for AddIfMissing
  int FMaxIndex = -1;
  bool FTagSorted = true;  // lookups binary-search while the lists are in order, else scan them
  bool FIndexSorted = true;
};

// Tags the element, stream and pixel layers all look at: the item and delimitation tags (group FFFE),
// the pixel data tag, and the undefined length.
inline constexpr uint16_t ItemTagGroup = 0xFFFE;
inline constexpr uint16_t ItemTagElement = 0xE000;                  // (FFFE,E000) item
inline constexpr uint16_t ItemDelimitationTagElement = 0xE00D;      // (FFFE,E00D)
inline constexpr uint16_t SequenceDelimitationTagElement = 0xE0DD;  // (FFFE,E0DD)
inline constexpr uint16_t PixelDataGroup = 0x7FE0;
inline constexpr uint16_t PixelDataElement = 0x0010;
inline constexpr uint32_t UndefinedLength = 0xFFFFFFFF;

// The process-wide data dictionary, fully built and sorted.
const TDDictArray& DicomDictionary();

// Dictionary indices that callers pass as constants (the by-index accessors of the element list).
inline constexpr int ddiMetaElementGroupLength = 27;      // (0002,0000) UL
inline constexpr int ddiMediaStorageSOPClassUID = 29;     // (0002,0002) UI
inline constexpr int ddiMediaStorageSOPInstanceUID = 30;  // (0002,0003) UI
inline constexpr int ddiTransferSyntaxUID = 31;           // (0002,0010) UI
inline constexpr int ddiImplementationClassUID = 32;      // (0002,0012) UI
inline constexpr int ddiImplementationVersionName = 33;   // (0002,0013) SH
inline constexpr int ddiSOPClassUID = 62;                 // (0008,0016) UI
inline constexpr int ddiSOPInstanceUID = 63;              // (0008,0018) UI
inline constexpr int ddiQueryRetrieveLevel = 78;          // (0008,0052) CS
inline constexpr int ddiStudyInstanceUID = 425;           // (0020,000D) UI
inline constexpr int ddiSeriesInstanceUID = 426;          // (0020,000E) UI
inline constexpr int ddiAcquisitionNumber = 429;          // (0020,0012) IS
inline constexpr int ddiInstanceNumber = 430;             // (0020,0013) IS
