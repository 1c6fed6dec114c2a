// The UID table: every UID the toolkit knows (SOP classes, SOP instances, meta SOP classes and
// transfer syntaxes) with its integer code. The rows come from Source/data/dict/tables/uids.tsv.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DCM_Hash.h"

// Kinds of UID-table entries.
inline constexpr int uidSOPClass = 1;
inline constexpr int uidSOPInstance = 2;
inline constexpr int uidTransferSyntax = 3;
inline constexpr int uidMetaSOPClass = 4;

// Transfer-syntax codes (kind 3). 0x2017 to 0x2019 are not used.
using TTransferSyntaxCode = int;
inline constexpr TTransferSyntaxCode tsPrivate = 0x2000;                        // "private"
inline constexpr TTransferSyntaxCode tsImplicitVRLittleEndian = 0x2001;         // 1.2.840.10008.1.2
inline constexpr TTransferSyntaxCode tsExplicitVRLittleEndian = 0x2002;         // 1.2.840.10008.1.2.1
inline constexpr TTransferSyntaxCode tsExplicitVRBigEndian = 0x2003;            // 1.2.840.10008.1.2.2
inline constexpr TTransferSyntaxCode tsJpegBaseline = 0x2004;                   // .4.50, process 1
inline constexpr TTransferSyntaxCode tsJpegLosslessSV1 = 0x2005;                // .4.70, process 14 SV1
inline constexpr TTransferSyntaxCode tsRleLossless = 0x2006;                    // 1.2.840.10008.1.2.5
inline constexpr TTransferSyntaxCode tsJpegExtended_2_4 = 0x2007;               // .4.51
inline constexpr TTransferSyntaxCode tsJpegExtended_3_5 = 0x2008;               // .4.52
inline constexpr TTransferSyntaxCode tsJpegSpectral_6_8 = 0x2009;               // .4.53
inline constexpr TTransferSyntaxCode tsJpegSpectral_7_9 = 0x200A;               // .4.54
inline constexpr TTransferSyntaxCode tsJpegFullProgression_10_12 = 0x200B;      // .4.55
inline constexpr TTransferSyntaxCode tsJpegFullProgression_11_13 = 0x200C;      // .4.56
inline constexpr TTransferSyntaxCode tsJpegLossless_14 = 0x200D;                // .4.57
inline constexpr TTransferSyntaxCode tsJpegLossless_15 = 0x200E;                // .4.58
inline constexpr TTransferSyntaxCode tsJpegExtendedHier_16_18 = 0x200F;         // .4.59
inline constexpr TTransferSyntaxCode tsJpegExtendedHier_17_19 = 0x2010;         // .4.60
inline constexpr TTransferSyntaxCode tsJpegSpectralHier_20_22 = 0x2011;         // .4.61
inline constexpr TTransferSyntaxCode tsJpegSpectralHier_21_23 = 0x2012;         // .4.62
inline constexpr TTransferSyntaxCode tsJpegFullProgressionHier_24_26 = 0x2013;  // .4.63
inline constexpr TTransferSyntaxCode tsJpegFullProgressionHier_25_27 = 0x2014;  // .4.64
inline constexpr TTransferSyntaxCode tsJpegLosslessHier_28 = 0x2015;            // .4.65
inline constexpr TTransferSyntaxCode tsJpegLosslessHier_29 = 0x2016;            // .4.66
inline constexpr TTransferSyntaxCode tsJpegLsLossless = 0x201A;                 // .4.80
inline constexpr TTransferSyntaxCode tsJpegLsNearLossless = 0x201B;             // .4.81
// The stored descriptions of these two say "irreversible" for .90 and "reversible" for .91, the other
// way round from the standard's names; the codes follow the UIDs.
inline constexpr TTransferSyntaxCode tsJpeg2000LosslessOnly = 0x201C;  // .4.90
inline constexpr TTransferSyntaxCode tsJpeg2000 = 0x201D;              // .4.91

// Code of the DBS verification SOP class of the toolkit's server protocol.
inline constexpr int uidDBSVerification = 0x11F9;

struct TUIDEntry {
  TUIDEntry(int Code, std::string UID, std::string Description, std::string Abbreviation, int Kind);

  int Code = 0;
  std::string UID;
  std::string Description;
  std::string Abbreviation;  // one to 8 characters
  int Kind = 0;              // uidSOPClass, uidSOPInstance, uidTransferSyntax, uidMetaSOPClass
};

class TUID {
 public:
  // An empty table (FillStandard adds the toolkit's rows).
  TUID();
  virtual ~TUID();
  TUID(const TUID&) = delete;
  TUID& operator=(const TUID&) = delete;

  // The entry with this code; raises Exception "UID not found" when there is none. For a code given
  // to two rows (0x1063, 0x107D) the row added first is returned.
  const TUIDEntry& FindByCode(int Code) const;
  // The entry with exactly this UID (byte-exact); raises Exception "Unknown UID: '<UID>'".
  const TUIDEntry& FindByUID(std::string_view UID) const;

  // Appends an entry (the code argument is not used: the entry carries its own).
  void Add(int Code, std::unique_ptr<TUIDEntry> Entry);
  // Sorts by code (stable) and rebuilds the hash list of UIDs.
  void Prepare();
  // Adds the toolkit's rows in their build order and prepares the table.
  void FillStandard();

  int GetCount() const;
  // I-th entry in code order (after Prepare).
  const TUIDEntry& GetEntry(int I) const;

 protected:
  // Makes an empty table answer with the rows FillStandard would add, without adding any: the lookups
  // search the generator's sorted tables and each entry object is made the first time it is answered
  // (thread-safe; the same object every time). A later Add or Prepare first takes every entry into the
  // ordinary list, keeping the objects. On a table that is not empty it calls FillStandard.
  void UseGeneratedEntries();

 private:
  class TGeneratedEntries;
  void TakeGeneratedEntries();

  std::unique_ptr<TGeneratedEntries> FGenerated;
  int FPrivateCode = 0x5001;  // counter for codes of private UIDs (nothing draws from it)
  std::vector<std::unique_ptr<TUIDEntry>> FEntries;
  std::unique_ptr<THashList> FHash;
};

// The process-wide UID table, complete and prepared.
const TUID& DicomUIDTable();
// The entry for UIDs the table does not hold: code 0, kind 1, abbreviation "??", description
// "unknown uid", empty UID.
const TUIDEntry& UnknownUIDEntry();
