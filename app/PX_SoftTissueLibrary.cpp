/*
 * Loads the soft-tissue library from its configured path, keeps its filter and invert entries in
 * module-level pointers, and runs them in place on a caller's sample buffer. CallSoftTissueFilter
 * loads on demand, and its LibraryRun guard unloads afterwards, so each run starts from a fresh
 * load. FreeSoftTissueLibrary clears the handle and both entry pointers together.
 */
#include "PX_SoftTissueLibrary.h"

#include "Dialogs.h"
#include "Files.h"
#include "Folders.h"
#include "Libraries.h"

// When empty, GetSoftTissueLibraryPath uses the library name in the program folder.
std::string SoftTissueLibraryFileName;

namespace {

constexpr int kLoadAttempts = 10;

HMODULE library = nullptr;
TSoftTissueEntry filterEntry = nullptr;
TSoftTissueEntry invertEntry = nullptr;

TSoftTissueEntry FindEntry(const char* Name) {
  // Null when the loaded module has no export of that name.
  return reinterpret_cast<TSoftTissueEntry>(GetProcAddress(library, Name));
}

// Unloads the library when a run ends, however it ends.
struct LibraryRun {
  LibraryRun() = default;
  LibraryRun(const LibraryRun&) = delete;
  LibraryRun& operator=(const LibraryRun&) = delete;
  ~LibraryRun() { FreeSoftTissueLibrary(); }
};

}  // namespace

std::string GetSoftTissueLibraryPath() {
  if (!SoftTissueLibraryFileName.empty()) return SoftTissueLibraryFileName;
  return GetProgramFolder() + SoftTissueLibraryName;
}

void LoadSoftTissueLibrary() {
  if (library != nullptr) return;
  library = LoadLibrary(GetSoftTissueLibraryPath());
  // On failure the handle stays null, and the entry pointers are still null from their initial
  // value or from the last FreeSoftTissueLibrary.
  if (library == nullptr) return;
  filterEntry = FindEntry(SoftTissueFilterEntryName);
  if (filterEntry == nullptr) ShowMessage("Error 1...");
  invertEntry = FindEntry(SoftTissueInvertEntryName);
  if (invertEntry == nullptr) ShowMessage("Error 2...");
}

bool SoftTissueLibraryLoaded() {
  return library != nullptr;
}

void FreeSoftTissueLibrary() {
  // The entries are cleared even without a handle, so no pointer into an unloaded module survives.
  filterEntry = nullptr;
  invertEntry = nullptr;
  if (library == nullptr) return;
  FreeLibrary(library);
  library = nullptr;
}

int CallSoftTissueFilter(uint16_t* Samples, uint16_t Max, bool Mono1, int Width, int Height) {
  // A null or empty image returns before any load attempt.
  if (Samples == nullptr || Width <= 0 || Height <= 0) return 0;
  for (int attempt = 0; attempt < kLoadAttempts && library == nullptr; ++attempt) LoadSoftTissueLibrary();
  if (library == nullptr) return 0;
  // The guard is built only after a successful load, so every later return, including the
  // missing-entry one, unloads the library.
  const LibraryRun run;
  // The library was told about a missing entry already; the step is skipped rather than half done.
  if (filterEntry == nullptr || invertEntry == nullptr) return 0;

  TSoftTissueImage image;
  image.Width = Width;
  image.Height = Height;
  image.Samples = Samples;
  TSoftTissueRect rect;
  // The bounds are inclusive: a 512-wide image gets Right 511.
  rect.Right = Width - 1;
  rect.Bottom = Height - 1;
  if (!Mono1) invertEntry(&image, &rect, Max);
  int result = filterEntry(&image, &rect, SoftTissueStrength);
  // For non-MONOCHROME1 images the answer is the second invert's result; the filter's own result
  // is overwritten.
  if (!Mono1) result = invertEntry(&image, &rect, Max);
  return result;
}
