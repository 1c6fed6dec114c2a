/*
 * Builds the one shared table of DIMSE status codes from the constant rows below. Each row is
 * copied into a heap entry of the list its List field names, the first three lists are then sorted
 * by code, and a separate default entry is made. StatusTable() hands out the table, and GetList()
 * is the only way into the lists. The same code can mean different things in different lists
 * (0xA900 is in lists 0 and 1, 0xC616 in lists 0 and 3), so a caller must choose the list before
 * looking up a code.
 */
#include "DCM_Status.h"

#include <algorithm>

#include "SysUtils.h"

namespace {

// A compile-time row from which one TStatusEntry is built. Text is copied into the entry's
// std::string, so entries do not point into this array.
struct TStatusRow {
  // Index into TStatus::FLists, which the constructor uses without a check, so each row must hold
  // 0 to 3.
  int List;
  uint32_t Code;
  int Kind;
  const char* Text;
};

// DIMSE status codes of the general services, of queries and retrievals and of printing. The texts are
// kept as the toolkit has always shown them, "StatusEntry." inside some of them included.
constexpr TStatusRow StatusRows[] = {
    {0, 0x0000, skSuccess, "Success"},
    {0, 0x0001, skSuccess, "Success: Partial Study Content exists on system supporting SCP"},
    {0, 0x0002, skSuccess, "Success: None of the Study Content exists on system supporting SCP"},
    {0, 0x0003, skSuccess,
     "Success: It is StatusEntry.UNKNOWN whether or not study content exists on system supporting SCP"},
    {0, 0x0105, skFailure, "Failure: No such attribute"},
    {0, 0x0106, skFailure, "Failure: Invalid attribute value"},
    {0, 0x0107, skWarning, "Warning: Attribute list error"},
    {0, 0x0110, skFailure, "Failure: Processing StatusEntry.FAILURE"},
    {0, 0x0111, skFailure, "Failure: Duplicate SOP instance"},
    {0, 0x0112, skFailure, "Failure: No such object instance"},
    {0, 0x0113, skFailure, "Failure: No such event type"},
    {0, 0x0114, skFailure, "Failure: No such argument"},
    {0, 0x0115, skFailure, "Failure: Invalid argument value"},
    {0, 0x0116, skWarning, "Warning: Attribute Value Out of Range"},
    {0, 0x0117, skFailure, "Failure: Invalid object instance"},
    {0, 0x0118, skFailure, "Failure: No such SOP class"},
    {0, 0x0119, skFailure, "Failure: Class-instance conflict"},
    {0, 0x0120, skFailure, "Failure: Missing attribute"},
    {0, 0x0121, skFailure, "Failure: Missing attribute value"},
    {0, 0x0122, skFailure, "Refused: SOP class not supported"},
    {0, 0x0210, skFailure, "Failure: Duplicate invocation"},
    {0, 0x0211, skFailure, "Failure: Unrecognized operation"},
    {0, 0x0212, skFailure, "Failure: Mistyped argument"},
    {0, 0x0213, skFailure, "Failure: Resource limitation"},
    {0, 0xA700, skFailure, "Refused: Out of Resources"},
    {0, 0xA900, skFailure, "Failure: Data Set does not match SOP Class"},
    {0, 0xB000, skWarning, "Warning: Coercion of Data Elements"},
    {0, 0xB006, skWarning, "Warning: Elements Discarded"},
    {0, 0xB007, skWarning, "Warning: Data Set does not match SOP Class"},
    {0, 0xB600, skWarning, "Warning: Memory allocation not supported"},
    {0, 0xB601, skWarning, "Warning: Film session printing (collation) is not supported"},
    {0, 0xB602, skWarning,
     "Warning: Film Session SOP Instance hierarchy does not contain Image Box SOP Instances (empty page)"},
    {0, 0xB603, skWarning,
     "Warning: Film Box SOP Instance hierarchy does not contain Image Box SOP Instances (empty page)"},
    {0, 0xB604, skWarning,
     "Warning: Image size is larger than image box size, the image has been demagnified"},
    {0, 0xB605, skWarning,
     "Warning: Requested Min Density or Max Density outside of printers operating range"},
    {0, 0xB609, skWarning,
     "Warning: Image size is larger than the Image Box size. The Image has been cropped to fit"},
    {0, 0xB60A, skWarning,
     "Warning: Image size is larger than the Image Box size. Image or Combined Print Image has been "
     "decimated to fit"},
    {0, 0xC000, skFailure, "Failure: Cannot understand"},
    {0, 0xC600, skFailure,
     "Failure: Film Session SOP Instance hierarchy does not contain Film Box SOP Instances"},
    {0, 0xC601, skFailure, "Failure: Unable to create Print Job SOP Instance; print queue is full"},
    {0, 0xC602, skFailure, "Failure: Unable to create Print Job SOP Instance; print queue is full"},
    {0, 0xC603, skFailure, "Failure: Image size is larger than image box size"},
    {0, 0xC605, skFailure, "Failure: Insufficient memory in printer to store the image"},
    {0, 0xC613, skFailure, "Failure: Combined Print Image size is larger than the Image Box size"},
    {0, 0xC616, skFailure,
     "Failure: There is an existing Film Box that has not been printed and N-ACTION at the Film Session "
     "level is not supported"},
    {0, 0xFE00, skCancel, "StatusEntry.CANCEL"},
    {0, 0xFF00, skPending, "StatusEntry.PENDING"},
    {0, 0xFF01, skPending, "StatusEntry.PENDING - one or more Optional Keys were not supported"},
    {1, 0xA701, skFailure, "Refused: Out of Resources - Unable to calculate number of matches"},
    {1, 0xA702, skFailure, "Refused: Out of Resources - Unable to perform sub-operations"},
    {1, 0xA801, skFailure, "Refused: Move Destination StatusEntry.UNKNOWN"},
    {1, 0xA900, skFailure, "Failure: Identifier does not match SOP Class"},
    {1, 0xB000, skWarning, "Warning: Sub-operations Complete - One or more Failures"},
    {1, 0xC000, skFailure, "Failure: Unable to process"},
    {2, 0xB604, skWarning, "Warning: Annotation Box not supported, image printed without annotation"},
    {2, 0xB605, skWarning, "Warning: Image Overlay Box not supported, image printed without overlay"},
    {2, 0xB606, skWarning,
     "Warning: Presentation LUT not supported, image printed without applying any Presentation LUT"},
    {2, 0xB608, skWarning,
     "Warning: Presentation LUT not supported at Image Box level, image printed with Film Box Presentation "
     "LUT"},
    {2, 0xC600, skFailure, "Failure: Stored Print Storage SOP Instance does not contain Film Boxes"},
    {2, 0xC607, skFailure, "Failure: Stored Print Storage SOP Instance not available from Retrieve AE"},
    {2, 0xC608, skFailure, "Failure: Image SOP Instance not available from Retrieve AE"},
    {2, 0xC609, skFailure, "Failure: StatusEntry.FAILURE in retrieving Stored Print Storage SOP Instance"},
    {2, 0xC60A, skFailure, "Failure: StatusEntry.FAILURE in retrieving Image SOP Instance"},
    {2, 0xC60B, skFailure, "Failure: StatusEntry.UNKNOWN Retrieve AE title"},
    {2, 0xC60C, skFailure, "Failure: Print request rejected because printer cannot handle color image"},
    {2, 0xC60D, skFailure,
     "Failure: Stored Print Storage SOP Instance does not contain Image Boxes (empty page)"},
    {2, 0xC60E, skFailure, "Failure: Annotation Box not supported"},
    {2, 0xC60F, skFailure, "Failure: Image Overlay Box not supported"},
    {2, 0xC610, skFailure, "Failure: Presentation LUT not supported"},
    {2, 0xC613, skFailure, "Failure: Combined Print Image size is larger than the Image Box size"},
    {2, 0xC614, skFailure, "Failure: Presentation LUT not supported at Image Box level"},
    {2, 0xC615, skFailure, "Failure: Unable to establish an Association with the Retrieve AE"},
    {3, 0xC616, skFailure,
     "Failure: Combined Print Image requires cropping to fit Image Box. This is not supported in this SOP "
     "Class"},
};

}  // namespace

TStatus::TStatus() {
  // Rows are appended in array order. Each entry lives on the heap behind a unique_ptr, so sorting
  // moves only the pointers, and a reference to an entry stays valid as long as the table exists.
  for (const TStatusRow& row : StatusRows)
    FLists[row.List].push_back(std::make_unique<TStatusEntry>(TStatusEntry{row.Code, row.Kind, row.Text}));
  // Only lists 0 to 2 are sorted, and stably. Each of them ends in ascending code order whatever
  // order the rows are written in, and rows with equal codes would keep their row order; list 2,
  // for example, begins 0xB604, 0xB605, 0xB606. List 3 has a single row and stays as filled.
  for (int i = 0; i < 3; ++i)
    std::stable_sort(FLists[i].begin(), FLists[i].end(),
                     [](const auto& a, const auto& b) { return a->Code < b->Code; });
  // The default is kept apart from every list. Code 0 looked up in list 0 still reads "Success",
  // while the default, also code 0, has kind skNone.
  FDefault = std::make_unique<TStatusEntry>(TStatusEntry{0, skNone, "?"});
}

// The unique_ptrs of the four lists and of the default free every entry.
TStatus::~TStatus() = default;

const TStatusEntries& TStatus::GetList(int Index) const {
  // GetList(4) or GetList(-1) raises EListError "List index out of bounds (4)" (or "(-1)") instead
  // of reading past FLists.
  if (Index < 0 || Index >= ListCount) throw EListError(Format("List index out of bounds (%d)", Index));
  return FLists[Index];
}

const TStatus& StatusTable() {
  // A function-local static is built on the first call, exactly once even if several threads make
  // that first call together (the language guarantees this). It is destroyed at program exit, and
  // every call returns the same object.
  static const TStatus table;
  return table;
}
