// The process-wide table of DIMSE status codes and their texts, built on first use and only read after.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"

// Kinds of status.
inline constexpr int skNone = 0;
inline constexpr int skSuccess = 1;
inline constexpr int skPending = 2;
inline constexpr int skCancel = 3;
inline constexpr int skWarning = 4;
inline constexpr int skFailure = 5;

struct TStatusEntry {
  uint32_t Code = 0;
  int Kind = skNone;
  std::string Text;
};

using TStatusEntries = std::vector<std::unique_ptr<TStatusEntry>>;

class TStatus : public TObject {
 public:
  // The four lists filled (the first three sorted by code) and the default entry.
  TStatus();
  ~TStatus() override;
  TStatus(const TStatus&) = delete;
  TStatus& operator=(const TStatus&) = delete;

  static constexpr int ListCount = 4;
  // List 0 holds the general statuses, 1 those of queries and retrievals, 2 and 3 those of printing.
  const TStatusEntries& GetList(int Index) const;
  // Code 0, kind none, text "?".
  const TStatusEntry& GetDefault() const { return *FDefault; }

 private:
  TStatusEntries FLists[ListCount];
  std::unique_ptr<TStatusEntry> FDefault;
};

const TStatus& StatusTable();
