// One DICOM object (TDicomDataset): its elements, its file meta information and, while pixel frames
// stay in the file, the open file stream. Reads DICOM files (128-byte preamble, "DICM", group 0002 in
// explicit VR little endian, then the data set in its transfer syntax) and raw implicit VR little
// endian streams, and writes them back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Classes.h"
#include "DCM_Attributes.h"

// Process-wide settings written into file meta information.
extern std::string DicomImplementationClassUID;     // (0002,0012), "1.2.826.0.1.3680043.8.71.0.1"
extern std::string DicomImplementationVersionName;  // (0002,0013) and (0002,0016), "KESTRA_DCM_1"
// Read by the image view only (coarse window dragging); true from start-up.
extern bool WindowDragCoarse;

// The organisation root under which the toolkit makes its UIDs.
inline constexpr const char* DicomUIDRoot = "1.2.826.0.1.3680043.8.71";
// Media storage SOP class written for a data set without (0008,0016).
inline constexpr const char* DefaultMediaStorageSOPClassUID = "1.2.840.10008.1.3.10";

// A new UID under DicomUIDRoot, unique in practice (time, process and 60 random bits), at most 64
// characters.
std::string GenerateDicomUID();

// Joins the fragments of a pixel element into one frame record (deferred ones are loaded first),
// tagged with the transfer syntax of the first; a leading offset table item (HasOffsetTable) is
// dropped first. Does nothing for fewer than two values or another element kind.
void MergeFragments(TDicomAttribute* PixelData);

// Reads "DICM" and group 0002 (explicit VR little endian) into List; answers the position after it.
int64_t ReadFileMeta(TDicomAttributes& List, TStream* Stream);

class TDicomDataset : public TObject {
 public:
  // Empty lists whose reading events go to the forwards below.
  TDicomDataset();
  // Takes Attributes as its data-set elements (CreateFrom); no events wired.
  explicit TDicomDataset(std::unique_ptr<TDicomAttributes> Attributes);
  // Clears both lists; closes a kept stream and deletes its file when DeleteOnFree is set.
  ~TDicomDataset() override;
  TDicomDataset(const TDicomDataset&) = delete;
  TDicomDataset& operator=(const TDicomDataset&) = delete;

  TDicomAttributes* GetAttributes() const { return FAttributes.get(); }
  TDicomAttributes* GetMetaAttributes() const { return FMeta.get(); }
  // Replaces the data-set list by a new empty one and hands the previous one to the caller.
  std::unique_ptr<TDicomAttributes> CreateAttributes();

  // Keeps Stream (owned from now on; a different kept stream is closed first) and FileName;
  // DeleteOnFree is stored only when FileName is not empty.
  void SetStream(std::unique_ptr<TStream> Stream, const std::string& FileName, bool DeleteOnFree);
  TStream* GetStream() const { return FStream.get(); }
  const std::string& GetFileName() const { return FFileName; }
  bool GetDeleteOnFree() const { return FDeleteOnFree; }
  // Marks the kept file for deletion with the data set (only when there is a file name).
  void SetDeleteOnFree(bool Value) {
    if (!FFileName.empty()) FDeleteOnFree = Value;
  }

  // True when the 4 bytes after the first 128 are "DICM"; the position ends after them.
  static bool HasDicmPrefix(TStream* Stream);

  // Opens the file (reading, shared) and reads it. LoadInThread forces KeepStream; with KeepStream the
  // file stays open as the kept stream (the frames are read from it on first use), not marked for
  // deletion. A failed load closes the file in every case.
  bool LoadFromFile(const std::string& FileName, bool KeepStream = false, bool LoadInThread = false);
  // Reads a DICOM file (when "DICM" follows 128 bytes) or a raw implicit VR little endian stream from its
  // first byte. Errors come as "DicomDataset LoadFromStream :" + message ("no SOP constant" and an
  // unknown transfer syntax UID unchanged). Answers true.
  bool LoadFromStream(TStream* Stream, bool KeepStream = false, bool LoadInThread = false);

  // Writes the file (replacing it). With KeepStream it stays open as the kept stream and the written
  // frames point into it; DeleteOnFree then marks it for deletion with the data set. A write that fails
  // raises EWriteError "Cannot write file \"<name>\": <the system's reason>". Temporary files that earlier
  // interrupted saves of the same file left beside it are removed first (see SaveLeftovers.h).
  void SaveToFile(const std::string& FileName, bool WithPreamble, int TransferSyntax, int Quality = 100,
                  bool KeepStream = false, bool DeleteOnFree = false);
  // Writes the data set in TransferSyntax. With WithPreamble: 128 zero bytes, "DICM" and the file meta
  // information first (also for implicit VR little endian); without, only the data set. Frame >= 0
  // writes only that frame of a multi-frame image, as a one-frame object; the data set in memory is
  // left as it was.
  void SaveToStream(TStream* Stream, bool WithPreamble, int TransferSyntax, int Quality = 100,
                    bool KeepStream = false, int Frame = -1);
  // Fills the file meta information for TransferSyntax; answers the transfer-syntax code written
  // (0x2000 for a code the UID table does not know).
  int BuildMetaHeader(int TransferSyntax);
  // Removes every group 0002 element from the data-set elements.
  void RemoveMetaGroup();

  bool ToBeSaved = false;                 // set by the local study cache
  TOnReadAttributeEvent OnReadAttribute;  // forward of both lists' OnReadAttribute
  uint8_t AnnotationLabelMode = 0;        // copied from the owning list
  TNotifyEvent OnLoadFrameFinish;         // forwards of the data-set list's frame callbacks
  TNotifyEvent OnLoadFrame;
  int ListIndex = 0;  // position at which the owning list appended it

 private:
  void WireEvents();
  // Loads into memory every deferred frame that still reads from Stream.
  void DetachFrames(TStream* Stream);

  std::unique_ptr<TDicomAttributes> FAttributes;
  std::unique_ptr<TDicomAttributes> FMeta;
  std::unique_ptr<TStream> FStream;
  std::string FFileName;
  bool FDeleteOnFree = false;
};
