// The data element (TDicomAttribute), the element list (TDicomAttributes) and the frame record of pixel
// data (TDicomImageData).
//
// An element holds an ordered list of values ("cells"). Every element has one value kind, chosen from its
// VR when it is created; it decides what the setters store. Each cell is a TDicomValue whose alternative
// index is the value kind + 1 (index 0 is an empty cell), so a cell always says what it holds.
//
// Reading and writing elements and lists, and their encoded lengths, are functions of the stream library
// (DCM_Stream.h), which sits above this one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "Classes.h"
#include "DCM_Dict.h"
#include "DCM_ValueText.h"
#include "DateUtils.h"

class TDicomAttribute;
class TDicomAttributes;
class TDicomImage;     // the pixel-data model; defined by the imaging layer
class TDicomWaveForm;  // the waveform model; defined by the imaging layer
class TDataSet;        // a database table of the data-access layer (table mapping)

// How an element holds its values.
enum TValueKind : uint8_t {
  vkString = 0,    // text (one value of a text VR)
  vkInteger = 1,   // UL, US, AT, IS, SL, US_SS
  vkSingle = 2,    // FL
  vkDouble = 3,    // DS, FD
  vkShort = 4,     // SS
  vkDate = 5,      // DA, DT: days since 1899-12-30, time of day in the fraction
  vkTime = 6,      // TM: time of day, date part 0
  vkSequence = 7,  // SQ: one element list per item
  vkBinary = 8,    // OB, OW, OW_OB, UN and unknown VRs (not pixel data)
  vkPixel = 9,     // (7FE0,0010): frame records
};

// The value kind an element of this tag and VR gets when it is created.
TValueKind ValueKindOfVR(uint16_t Group, uint16_t Element, int VR);

// One frame of pixel data: the stored form of its transfer syntax (or the raw frame once decoded), in
// memory or deferred (left in its source stream until first use).
class TDicomImageData : public TObject {
 public:
  // A frame over Data (Size bytes), which it takes over; not deferred, not decoded.
  TDicomImageData(int TransferSyntax, std::unique_ptr<uint8_t[]> Data, int64_t Size);
  // A deferred frame of Size bytes at the current position of Stream (not owned); the stream is moved
  // Size bytes forward.
  static std::unique_ptr<TDicomImageData> CreateDeferred(int TransferSyntax, TStream* Stream, int64_t Size);
  ~TDicomImageData() override;
  TDicomImageData(const TDicomImageData&) = delete;
  TDicomImageData& operator=(const TDicomImageData&) = delete;

  // The frame's bytes. A deferred frame is read from its stream first: nullptr when it has no stream;
  // raises EReadError when the stream no longer holds the frame's bytes.
  uint8_t* GetData();
  // For a frame with a stream and loaded data: drops the data so that the next GetData reads the stored
  // form again (Deferred set, Decoded cleared, Size back to the stored length).
  void Unload();
  // Replaces the buffer (takes it over); the frame is then held in memory, Size is NewSize.
  void SetData(std::unique_ptr<uint8_t[]> NewData, int64_t NewSize);

  bool Selected = false;  // mark of this frame in a multi-frame image (the view's selection corners)
  std::unique_ptr<uint8_t[]> Data;  // the frame buffer; nullptr while deferred
  int64_t Size = 0;                 // bytes of Data (of the stored form while deferred)
  int MinValue = 0;                 // smallest and largest sample of the decoded frame
  int MaxValue = 0;
  int TransferSyntax = 0;       // transfer-syntax code of the stored form
  bool Decoded = false;         // Data holds the raw frame
  bool ColorConverted = false;  // already in RGB byte order; no colour conversion runs
  // How the samples of a decoded colour frame lie, in the codes of Planar Configuration: 0 R,G,B by pixel,
  // 1 planes R, G, B, 2 B,G,R by pixel. Set by frame decompression; rendering and encoding read it.
  int ColorLayout = 0;
  // The decoded samples as they were before the colour conversion for display (YBR to RGB), kept so that
  // a frame whose samples nobody changed is written with them: the conversion back would not give them
  // exactly. SetData and Unload drop them.
  std::unique_ptr<uint8_t[]> Unconverted;
  int64_t UnconvertedSize = 0;
  TStream* Stream = nullptr;  // source of a deferred frame (not owned)
  int64_t Position = 0;       // where the deferred frame starts in Stream
  int64_t Length = 0;         // bytes to read for a deferred frame
  bool Deferred = false;      // Data is not loaded yet

 private:
  TDicomImageData() = default;
};

// Cells of the date and time kinds (both hold a TDateTime). Text is the value as it was read when the
// encoded form of Value would not give it back (a fraction below a millisecond, a time offset, an old
// date form); it is written in place of Value, so a file read and saved keeps its texts. Empty otherwise.
struct TDicomDateValue {
  TDicomDateValue() = default;
  explicit TDicomDateValue(TDateTime AValue, std::string AText = {})
      : Value(AValue), Text(std::move(AText)) {}
  TDateTime Value = 0;
  std::string Text;
};
struct TDicomTimeValue {
  TDicomTimeValue() = default;
  explicit TDicomTimeValue(TDateTime AValue, std::string AText = {})
      : Value(AValue), Text(std::move(AText)) {}
  TDateTime Value = 0;
  std::string Text;
};

// One value of an element. The alternative index is the value kind + 1; std::monostate is an empty cell.
using TDicomValue = std::variant<std::monostate,                     // empty cell
                                 std::string,                        // 0 string
                                 int64_t,                            // 1 integer (UL and AT unsigned)
                                 float,                              // 2 single
                                 double,                             // 3 double
                                 int16_t,                            // 4 signed short
                                 TDicomDateValue,                    // 5 date
                                 TDicomTimeValue,                    // 6 time
                                 std::unique_ptr<TDicomAttributes>,  // 7 sequence item
                                 std::unique_ptr<TOBStream>,         // 8 raw bytes
                                 std::unique_ptr<TDicomImageData>>;  // 9 pixel frame

// The value kind a cell holds, or -1 for an empty cell.
inline int CellKind(const TDicomValue& Cell) {
  return static_cast<int>(Cell.index()) - 1;
}

// One data element.
class TDicomAttribute : public TObject {
 public:
  // An element with the tag, its dictionary entry, its VR (UL for element 0000) and the value kind of
  // that VR; no values. The owner is only remembered (TDicomAttributes::Add takes the element).
  TDicomAttribute(TDicomAttributes* Owner, uint16_t Group, uint16_t Element);
  // An empty element (0000,0000) without dictionary entry, for the readers before a header is read.
  explicit TDicomAttribute(TDicomAttributes* Owner);
  ~TDicomAttribute() override;
  TDicomAttribute(const TDicomAttribute&) = delete;
  TDicomAttribute& operator=(const TDicomAttribute&) = delete;

  TDicomAttributes* GetOwner() const { return FOwner; }
  void SetOwner(TDicomAttributes* Owner) { FOwner = Owner; }
  uint16_t GetGroup() const { return FGroup; }
  uint16_t GetElement() const { return FElement; }
  uint32_t GetTag() const { return (static_cast<uint32_t>(FGroup) << 16) | FElement; }
  // The dictionary entry; nullptr only for an empty element before its header is read.
  const TDDictEntry* GetDictEntry() const { return FDictEntry; }
  int GetVR() const { return FVR; }
  void SetVR(int VR) { FVR = static_cast<uint8_t>(VR); }
  TValueKind GetValueKind() const { return FValueKind; }
  void SetValueKind(TValueKind Kind) { FValueKind = Kind; }

  // Number of values.
  int GetCount() const { return static_cast<int>(FValues.size()); }
  // Appends one cell without any check; answers its index.
  int AddValue(TDicomValue Value);
  // The cell of value Index (0 <= Index < GetCount(); raises EListError otherwise).
  TDicomValue& GetValue(int Index);
  const TDicomValue& GetValue(int Index) const;
  std::vector<TDicomValue>& GetValues() { return FValues; }
  const std::vector<TDicomValue>& GetValues() const { return FValues; }
  // Gives the element another tag, with that tag's dictionary entry (the reader, once a header is read).
  // The VR and value kind stay as they are.
  void SetTag(uint16_t Group, uint16_t Element);
  // Removes and frees value Index (raises EListError outside the list); removes every value.
  void DeleteValue(int Index);
  void ClearValues();

  // Item Index of a sequence; nullptr when value Index is not an item.
  TDicomAttributes* GetItem(int Index) const;
  // The raw-bytes stream of value Index; nullptr when value Index is not raw bytes.
  TOBStream* GetStream(int Index) const;
  // The frame record of value Index; nullptr when value Index is not a frame.
  TDicomImageData* GetFrame(int Index) const;

  // Appends a copy of the whole of Stream (from its start); raises "Element is not OB type" unless the
  // value kind is raw bytes. A null Stream adds nothing.
  void AddStreamValue(TStream* Stream);
  // Appends the whole file as one raw-bytes value; raises "Element is not ob type" unless the value kind
  // is raw bytes. A missing file adds nothing and raises nothing.
  void AddFileValue(const std::string& FileName);

  // Display text of value Index (locale from FormatSettings); empty for a missing value or empty cell.
  std::string GetAsString(int Index) const;
  // Value Index as integer; 0 when missing or not convertible. A UL or AT value of 2^31 and above
  // answers its 32-bit pattern (cast to unsigned it is the value as written).
  int GetAsInteger(int Index) const;
  double GetAsFloat(int Index) const;
  TDateTime GetAsDateTime(int Index) const;

  // The setters convert Value to the element's value kind and store it as value Index, appending empty
  // values first when Index is not below the count ("growing"). A setter that raises leaves the element
  // as it was. SetAsString with an empty text removes a text value and leaves other kinds unchanged.
  void SetAsString(int Index, const std::string& S);
  void SetAsInteger(int Index, int Value);
  void SetAsFloat(int Index, double Value);
  void SetAsDateTime(int Index, TDateTime Value);

  // Pixel data: value 0 is a basic offset table item rather than a frame. The stream reader never
  // stores the table (it uses it to group fragments into frames), so it leaves this false; code that
  // builds such a list sets it, and MergeFragments and the writer then pass value 0 over.
  bool HasOffsetTable = false;

 private:
  // Raises unless Index can take a value of this element: EListError for a negative Index, "AnsiString can
  // not assign to the tag" when a new cell is needed on a sequence, raw-bytes or pixel element.
  void CheckGrow(int Index) const;
  // Appends empty cells of the element's kind until the count is Index + 1.
  void Grow(int Index);
  // Stores Cell as value Index (growing first).
  void Store(int Index, TDicomValue Cell);
  bool IsUnsignedVR() const { return FVR == vrUL || FVR == vrAT; }

  TDicomAttributes* FOwner = nullptr;
  uint16_t FGroup = 0;
  uint16_t FElement = 0;
  const TDDictEntry* FDictEntry = nullptr;
  uint8_t FVR = vrUNKNOWN;
  std::vector<TDicomValue> FValues;
  TValueKind FValueKind = vkString;
};

// Events of the element list.
// Fired by the stream readers after each element read; APosition is the stream position after the value.
using TOnReadAttributeEvent =
    std::function<void(TObject* Sender, TDicomAttribute* AAttribute, int64_t APosition)>;
// Fired by the selection-flag setters with Kind 1 (flag 0), 2 (flag 1) or 4 (flag 3).
using TAttributesChangeEvent = std::function<void(TDicomAttributes* Sender, int Kind)>;

// How an element list makes its image and waveform objects. The imaging layer registers this at start-up
// (the data layer does not know those classes). Create* may raise; the list then has no object.
struct TDicomImageFactory {
  std::function<TDicomImage*(TDicomAttributes* Attributes)> CreateImage;
  std::function<void(TDicomImage* Image)> FreeImage;
  std::function<int(TDicomImage* Image)> GetWindowCenter;
  std::function<int(TDicomImage* Image)> GetWindowWidth;
  std::function<int(TDicomImage* Image)> GetFrameCount;
  std::function<void(TDicomImage* Image)> UnloadFrames;
  std::function<TDicomWaveForm*(TDicomAttributes* Attributes)> CreateWaveForm;
  std::function<void(TDicomWaveForm* WaveForm)> FreeWaveForm;
};
// Installs the factory (an empty one removes it); answers the previous one. Objects already created are
// freed with the factory that created them.
TDicomImageFactory SetDicomImageFactory(TDicomImageFactory Factory);

// Tags of the selection flags' private elements and of the elements the list looks at.
inline constexpr uint16_t SelectionFlagGroup = 0x2809;
inline constexpr uint16_t ImageIsSelected0Element = 0x001B;
inline constexpr uint16_t ImageIsSelected1Element = 0x001D;
inline constexpr uint16_t ImageIsSelected2Element = 0x001E;
inline constexpr uint16_t ImageIsSelected3Element = 0x001F;

// The element list of a data set, of file meta information or of a sequence item. Elements are kept in
// tag order (unsigned), sorted lazily: an append marks the list, the next lookup sorts it.
class TDicomAttributes : public TObject {
 public:
  TDicomAttributes();
  ~TDicomAttributes() override;
  TDicomAttributes(const TDicomAttributes&) = delete;
  TDicomAttributes& operator=(const TDicomAttributes&) = delete;

  // Frees every element (and the image and waveform made over them) and empties the list.
  void Clear();
  // Appends without looking for the tag (the list takes the element and becomes its owner); answers it.
  TDicomAttribute* Add(std::unique_ptr<TDicomAttribute> Attribute);
  // The element with the tag, appended (empty, with the tag's dictionary VR) when absent.
  TDicomAttribute* FindOrAdd(uint16_t Group, uint16_t Element);
  // Removes and frees the element at Index (raises EListError outside the list).
  void Delete(int Index);
  // Sorts when something was appended since the last sort.
  void SortIfDirty();
  // Binary search of the sorted list; false and Index -1 when absent.
  bool SearchTag(uint16_t Group, uint16_t Element, int& Index) const;
  // SortIfDirty, then SearchTag: the element or nullptr.
  TDicomAttribute* Find(uint16_t Group, uint16_t Element);
  // Find with the tag of dictionary entry DictIndex.
  TDicomAttribute* FindByIndex(int DictIndex);
  int GetCount() const { return static_cast<int>(FItems.size()); }
  // The element at Index of the list as it stands (raises EListError outside the list).
  TDicomAttribute* GetItem(int Index) const;

  // Every value's display text joined with "\", trimmed on the right; empty when absent.
  std::string GetString(uint16_t Group, uint16_t Element);
  std::string GetStringByIndex(int DictIndex);
  // GetAsInteger(0) of the element; 0 when absent.
  int GetInteger(uint16_t Group, uint16_t Element);
  int GetIntegerByIndex(int DictIndex);
  // FindOrAdd, then SetAsString(0, S) / SetAsInteger(0, Value).
  void SetString(uint16_t Group, uint16_t Element, const std::string& S);
  void SetStringByIndex(int DictIndex, const std::string& S);
  void SetInteger(uint16_t Group, uint16_t Element, int Value);
  void SetIntegerByIndex(int DictIndex, int Value);

  // The image of the pixel data, made on the first call when the list holds (7FE0,0010), then kept;
  // nullptr without pixel data. Raises when there is pixel data but no image factory is registered, or
  // when the image cannot be made (the list then has no image).
  TDicomImage* GetImageData();
  // The waveform, made on the first call when the list holds the Waveform Sequence (5400,0100).
  TDicomWaveForm* GetWaveForm();
  // The image if it was made, without making it.
  TDicomImage* GetExistingImage() const { return FImage; }
  // Releases the decoded frames of the image if it was made (they are decoded again when next shown).
  void UnloadImageFrames();
  // Makes the image now when the list holds pixel data and an image factory is registered (a program of
  // the data layer alone has none); answers it, or nullptr. Raises only when the image cannot be made.
  TDicomImage* MakeImageIfRegistered();
  // Makes the waveform now when the list holds the Waveform Sequence and a waveform factory is registered;
  // answers it, or nullptr. Raises only when the waveform cannot be made.
  TDicomWaveForm* MakeWaveFormIfRegistered();

  // Sets the four flags from their private elements (set when the integer is not 0); answers the lock flag.
  bool LoadSelectionFlags();
  // Copies the four private elements from Source (0 when Source lacks one), then LoadSelectionFlags.
  void CopySelectionFlags(TDicomAttributes* Source);
  bool GetImageIsSelected0() const { return FImageIsSelected0; }
  // True when the list has an image and its print flag is set or the image has more than one frame.
  bool GetImageIsSelected1();
  bool GetImageIsSelected2() const { return FImageIsSelected2; }
  bool GetImageIsSelected3() const { return FImageIsSelected3; }
  // Set the in-memory flag only (not the private element) and fire OnChange with Kind 1, 2 or 4.
  void SetImageIsSelected0(bool Value);
  void SetImageIsSelected1(bool Value);
  void SetImageIsSelected3(bool Value);

  // True when (0028,1050) or (0028,1051) is absent, or when they hold the image's current window
  // centre and width (the image is made when needed; without an image, true).
  bool WindowIsStored();

  // The annotation label mode of the data-set list that holds this list (set by it), for an image made
  // after the list joined it.
  uint8_t AnnotationLabelMode = 0;

  TAttributesChangeEvent OnChange;
  TOnReadAttributeEvent OnReadAttribute;
  TNotifyEvent OnLoadFrame;        // fired by the pixel reader after each frame record (Sender: the element)
  TNotifyEvent OnLoadFrameFinish;  // carried for the owning data set

  // Table mapping (DCM_TableRecords.cpp): appends the field definitions of Table as (2813,0100) items
  // and its records from FirstRecord (negative: from the current record) as (2813,0110) items, at most
  // MaxCount of them (at most 0 or above 10000: 10000), keeping only records that match Condition.
  void AddTableRecords(TDataSet* Table, int FirstRecord, int MaxCount, TDicomAttribute* Condition);

 private:
  void FreeImageAndWaveForm();

  bool FImageIsSelected0 = false;
  bool FImageIsSelected1 = false;
  bool FImageIsSelected2 = false;
  bool FImageIsSelected3 = false;
  std::vector<std::unique_ptr<TDicomAttribute>> FItems;
  bool FNeedsSorting = false;
  TDicomImage* FImage = nullptr;                          // owned, freed through FImageMaker
  TDicomWaveForm* FWaveForm = nullptr;                    // owned, freed through FWaveMaker
  std::shared_ptr<const TDicomImageFactory> FImageMaker;  // the factories that made them
  std::shared_ptr<const TDicomImageFactory> FWaveMaker;
};
