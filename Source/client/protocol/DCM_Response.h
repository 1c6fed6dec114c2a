// The parameter sets of an association and the refusals: TDicomResponse with the proposing side's
// TRequest, the accepted association's TAcknowledge, and TDicomReject and TDicomAbort. Each describes
// itself as text for error messages and logs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "DCM_UID.h"

inline constexpr const char* DefaultImplementationClassUID = "1.2.826.0.1.3680043.9.5531.6.4.0";
inline constexpr const char* DefaultImplementationVersionName = "VEM_Soft_1_000";
inline constexpr int DefaultMaxPduLength = 16384;

// Role value of a role entry whose role is not proposed.
inline constexpr int RoleNotProposed = -1;

// One role entry of an association: an abstract syntax with its SCU and SCP roles.
struct TRoleEntry {
  const TUIDEntry* AbstractSyntax;
  int ScuRole;
  int ScpRole;
};

class TDicomResponse : public TObject {
 public:
  TDicomResponse(int ASource, int ACode, int AReason = 0) : Source(ASource), Code(ACode), Reason(AReason) {}
  // The empty text here.
  virtual void GetDescription(std::string& Text) const;

  int Source = 0;  // source of a rejection or abort
  int Code = 0;    // result of a rejection; reason of an abort
  int Reason = 0;  // reason of a rejection; 0 otherwise
};

// Source, result and reason of an A-ASSOCIATE-RJ.
class TDicomReject : public TDicomResponse {
 public:
  using TDicomResponse::TDicomResponse;
  // "[reject, result: <name>, source: <name>, reason: <name>]"
  void GetDescription(std::string& Text) const override;
};

// Source and reason (Code) of an A-ABORT.
class TDicomAbort : public TDicomResponse {
 public:
  using TDicomResponse::TDicomResponse;
  // "[abort, source: <name>, reason: <name>]"
  void GetDescription(std::string& Text) const override;
};

// Names of the refusal values; "UNKNOWN" for a value without one.
std::string RejectResultName(int Result);
std::string RejectSourceName(int Source);
std::string RejectReasonName(int Reason);
std::string AbortSourceName(int Source);
std::string AbortReasonName(int Reason);

// The parameters of an A-ASSOCIATE-RQ. The UID-table entries it holds are the table's own.
class TRequest : public TDicomResponse {
 public:
  TRequest();
  ~TRequest() override;
  TRequest(const TRequest&) = delete;
  TRequest& operator=(const TRequest&) = delete;

  // Appends a presentation context for the abstract syntax and transfer syntaxes (UID-table codes) and a
  // role entry for it with both roles not proposed; answers its id, 2 × (contexts before it) + 1 in 8 bits.
  // Raises the UID table's "UID not found" for an unknown code, leaving the request as it was.
  uint8_t AddPresentationContext(int AbstractSyntax, const std::vector<int>& TransferSyntaxes);

  int GetContextCount() const { return static_cast<int>(FContextIds.size()); }
  uint8_t GetContextId(int Index) const;
  const TUIDEntry& GetAbstractSyntax(int Index) const;
  int GetTransferSyntaxCount(int Index) const;
  const TUIDEntry& GetTransferSyntax(int Index, int J) const;
  // The extended-negotiation text of context Index; empty when the list has none for it.
  std::string GetExtendedNegotiation(int Index) const;

  int GetRoleCount() const { return static_cast<int>(FRoles.size()); }
  const TUIDEntry& GetRoleAbstractSyntax(int Index) const;
  int GetRoleScu(int Index) const;
  int GetRoleScp(int Index) const;
  // Roles of the first role entry of the abstract syntax; RoleNotProposed without one.
  int GetScuRole(int AbstractSyntax) const;
  int GetScuRole(const TUIDEntry& AbstractSyntax) const;
  int GetScpRole(int AbstractSyntax) const;
  int GetScpRole(const TUIDEntry& AbstractSyntax) const;
  // Proposes roles for the abstract syntax (UID-table code): the first role entry of it is updated, or a
  // new one appended. Both roles set (neither RoleNotProposed) put an SCP/SCU role item into the request.
  void SetRole(int AbstractSyntax, int ScuRole, int ScpRole);

  // The request dump, lines ending in CR LF.
  void GetDescription(std::string& Text) const override;

  std::string ApplicationContextUID;  // empty: the PDU writes its own default
  std::string CalledTitle;
  std::string CallingTitle;
  std::string ImplementationClassUID = DefaultImplementationClassUID;
  std::string ImplementationVersionName = DefaultImplementationVersionName;
  int MaxPduLength = DefaultMaxPduLength;
  int MaxOperationsInvoked = 1;
  int MaxOperationsPerformed = 1;
  // Extended-negotiation texts by presentation-context index (nothing in the toolkit fills it).
  std::vector<std::string> ExtendedNegotiations;

 private:
  std::vector<uint8_t> FContextIds;
  std::vector<const TUIDEntry*> FAbstractSyntaxes;
  std::vector<std::vector<const TUIDEntry*>> FTransferSyntaxes;
  std::vector<TRoleEntry> FRoles;
};

// The parameters of an accepted association, built from an A-ASSOCIATE-AC. Entries of the UID table are
// referenced; an entry made for a UID the table does not know (code 0) is copied and owned, so the
// acknowledgement outlives the PDU that read it.
class TAcknowledge : public TDicomResponse {
 public:
  TAcknowledge();
  ~TAcknowledge() override;
  TAcknowledge(const TAcknowledge&) = delete;
  TAcknowledge& operator=(const TAcknowledge&) = delete;

  // Appends a context result; the code is looked up in the UID table (raises "UID not found").
  void AddContextResult(uint8_t Id, int Result, int TransferSyntax);
  void AddContextResult(uint8_t Id, int Result, const TUIDEntry& TransferSyntax);
  // Replaces the roles of the abstract syntax's role entry, or appends one.
  void SetRole(int AbstractSyntax, int ScuRole, int ScpRole);
  void SetRole(const TUIDEntry& AbstractSyntax, int ScuRole, int ScpRole);
  // RoleNotProposed when the abstract syntax has no role entry.
  int GetScuRole(const TUIDEntry& AbstractSyntax) const;
  int GetScpRole(const TUIDEntry& AbstractSyntax) const;

  int GetRoleCount() const { return static_cast<int>(FRoles.size()); }
  const TUIDEntry& GetRoleAbstractSyntax(int Index) const;
  int GetContextCount() const { return static_cast<int>(FContextIds.size()); }
  uint8_t GetContextId(int Index) const;
  int GetResult(int Index) const;
  const TUIDEntry& GetTransferSyntax(int Index) const;

  // The acknowledgement dump, lines ending in CR LF but the last.
  void GetDescription(std::string& Text) const override;

  std::string CalledTitle;
  std::string CallingTitle;
  std::string ApplicationContextUID;
  std::string ImplementationClassUID = DefaultImplementationClassUID;
  std::string ImplementationVersionName = DefaultImplementationVersionName;
  int MaxPduLength = DefaultMaxPduLength;
  int MaxOperationsInvoked = 1;
  int MaxOperationsPerformed = 1;

 private:
  const TUIDEntry* Keep(const TUIDEntry& Entry);

  std::vector<const TUIDEntry*> FTransferSyntaxes;
  std::vector<int> FResults;
  std::vector<uint8_t> FContextIds;
  std::vector<TRoleEntry> FRoles;
  std::vector<std::unique_ptr<TUIDEntry>> FOwnedEntries;
};
