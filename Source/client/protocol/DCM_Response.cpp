/*
 * Keeps the per-context state of an association request and its acknowledgement, and turns each
 * kind of response into text. TRequest stores each added presentation context across parallel
 * vectors that share one index: the abstract syntax, the context id, the list of transfer syntaxes
 * and a role entry. TAcknowledge stores, also in parallel vectors, the context id, result and
 * transfer syntax of each answered context. Both classes look up and change roles through the
 * anonymous-namespace helpers, which match an entry by pointer or by UID. Every indexed getter
 * except GetExtendedNegotiation raises EListError for an index out of range.
 */
#include "DCM_Response.h"

#include "SysUtils.h"

namespace {

constexpr const char* LineEnd = "\r\n";

// Text at the right of a field of Width characters, padded with spaces on the left and never cut.
std::string Right(const std::string& Text, int Width) {
  const auto width = static_cast<size_t>(Width);
  // The comparison is done in size_t, so a text longer than the field comes back whole. For
  // example, Right("ab", 4) gives "  ab" and Right("abcdef", 4) gives "abcdef".
  return Text.size() >= width ? Text : std::string(width - Text.size(), ' ') + Text;
}

std::string Right(int64_t Value, int Width) {
  return Right(std::to_string(Value), Width);
}

// Scans the pairs in order and answers the name of the first whose value matches; any value not
// listed gives "UNKNOWN".
std::string NameOf(int Value, std::initializer_list<std::pair<int, const char*>> Names) {
  for (const auto& [value, name] : Names)
    if (value == Value) return name;
  return "UNKNOWN";
}

// Marked noreturn so CheckIndex can call it as its only failure path; the message carries the bad
// index.
[[noreturn]] void RaiseIndex(int Index) {
  throw EListError(Format("List index out of bounds (%d)", Index));
}

template <typename V>
void CheckIndex(const V& List, int Index) {
  // The negative test comes first, so the cast to size_t is only ever applied to a non-negative
  // index.
  if (Index < 0 || static_cast<size_t>(Index) >= List.size()) RaiseIndex(Index);
}

using TRoleEntries = std::vector<TRoleEntry>;

// Index of the first role entry of the abstract syntax (same UID), -1 without one.
int FindRole(const TRoleEntries& Roles, const TUIDEntry& AbstractSyntax) {
  for (size_t i = 0; i < Roles.size(); ++i)
    if (Roles[i].AbstractSyntax == &AbstractSyntax || Roles[i].AbstractSyntax->UID == AbstractSyntax.UID)
      return static_cast<int>(i);
  return -1;
}

const TRoleEntry& RoleAt(const TRoleEntries& Roles, int Index) {
  CheckIndex(Roles, Index);
  return Roles[Index];
}

// The role entry of the abstract syntax, or one with both roles not proposed.
TRoleEntry RoleOf(const TRoleEntries& Roles, const TUIDEntry& AbstractSyntax) {
  const int i = FindRole(Roles, AbstractSyntax);
  // When nothing matches, the answer is a temporary built on the passed syntax and is not added to
  // Roles, so lookups never grow the list.
  return i < 0 ? TRoleEntry{&AbstractSyntax, RoleNotProposed, RoleNotProposed} : Roles[i];
}

// Replaces the roles of the abstract syntax's entry; false when it has none.
bool ReplaceRole(TRoleEntries& Roles, const TUIDEntry& AbstractSyntax, int ScuRole, int ScpRole) {
  const int i = FindRole(Roles, AbstractSyntax);
  if (i < 0) return false;
  Roles[i].ScuRole = ScuRole;
  Roles[i].ScpRole = ScpRole;
  return true;
}

std::string RoleLines(const TRoleEntries& Roles) {
  // The header and every row share the same 32 + 4 + 4 column widths, so the values line up under
  // their titles.
  std::string text = Right("abstract syntax", 32) + Right("scu", 4) + Right("scp", 4) + LineEnd;
  for (const TRoleEntry& role : Roles)
    text += Right(role.AbstractSyntax->UID, 32) + Right(role.ScuRole, 4) + Right(role.ScpRole, 4) + LineEnd;
  return text;
}

}  // namespace

// The base response has no description: it empties Text rather than leaving what the caller passed
// in.
void TDicomResponse::GetDescription(std::string& Text) const {
  Text.clear();
}

std::string RejectResultName(int Result) {
  return NameOf(Result, {{1, "REJECTED_PERMANENT"}, {2, "REJECTED_TRANSIENT"}});
}

std::string RejectSourceName(int Source) {
  return NameOf(Source, {{1, "DICOM_UL_SERVICE_USER"},
                         {2, "DICOM_UL_SERVICE_PROVIDER_ACSE"},
                         {3, "DICOM_UL_SERVICE_PROVIDER_PRESENTATION"}});
}

std::string RejectReasonName(int Reason) {
  return NameOf(Reason, {{1, "NO_REASON_GIVEN"},
                         {2, "APPLICATIONCONTEXTNAME_NOT_SUPPORTED"},
                         {3, "CALLING_AETITILE_NOT_RECOGNIZED"},
                         {4, "PROTOCOL_NOT_SUPPORTED"},
                         {5, "TEMPORARY_CONGESTION"},
                         {6, "LOCAL_LIMIT_EXCEEDED"},
                         {7, "CALLED_AETITILE_NOT_RECOGNIZED"}});
}

std::string AbortSourceName(int Source) {
  return NameOf(Source, {{0, "DICOM_UL_SERVICE_USER"}, {2, "DICOM_UL_SERVICE_PROVIDER"}});
}

std::string AbortReasonName(int Reason) {
  return NameOf(Reason, {{0, "REASON_NOT_SPECIFIED"},
                         {1, "UNRECOGNIZED_PDU"},
                         {2, "UNEXPECTED_PDU"},
                         {4, "UNRECOGNIZED_PDU_PARAMETER"},
                         {5, "UNEXPECTED_PDU_PARAMETER"},
                         {6, "INVALID_PDU_PARAMETER_VALUE"}});
}

void TDicomReject::GetDescription(std::string& Text) const {
  Text = "[reject, result: " + RejectResultName(Code) + ", source: " + RejectSourceName(Source) +
         ", reason: " + RejectReasonName(Reason) + "]";
}

void TDicomAbort::GetDescription(std::string& Text) const {
  // For an abort, Code holds the reason, while a reject keeps its result in Code and its reason in
  // Reason.
  Text = "[abort, source: " + AbortSourceName(Source) + ", reason: " + AbortReasonName(Code) + "]";
}

// ---- TRequest ----

TRequest::TRequest() : TDicomResponse(0, 0) {}

TRequest::~TRequest() = default;

// The id comes from the number of contexts already added, so ids run 1, 3, 5, and so on; the third
// context added (count 2) gets 2*2+1 = 5. An abstract or transfer code is resolved through
// FindByCode and kept as a pointer into the table.
uint8_t TRequest::AddPresentationContext(int AbstractSyntax, const std::vector<int>& TransferSyntaxes) {
  const TUID& table = DicomUIDTable();
  const TUIDEntry* abstract = &table.FindByCode(AbstractSyntax);
  std::vector<const TUIDEntry*> transfers;
  transfers.reserve(TransferSyntaxes.size());
  for (int code : TransferSyntaxes) transfers.push_back(&table.FindByCode(code));
  const auto id = static_cast<uint8_t>(2 * FContextIds.size() + 1);
  FAbstractSyntaxes.push_back(abstract);
  FContextIds.push_back(id);
  FTransferSyntaxes.push_back(std::move(transfers));
  // Each context also gets a role entry with both roles not proposed, so FRoles holds at least one
  // entry per context, and a later SetRole for that syntax replaces this entry instead of adding
  // one.
  FRoles.push_back({abstract, RoleNotProposed, RoleNotProposed});
  return id;
}

uint8_t TRequest::GetContextId(int Index) const {
  CheckIndex(FContextIds, Index);
  return FContextIds[Index];
}

const TUIDEntry& TRequest::GetAbstractSyntax(int Index) const {
  CheckIndex(FAbstractSyntaxes, Index);
  return *FAbstractSyntaxes[Index];
}

int TRequest::GetTransferSyntaxCount(int Index) const {
  CheckIndex(FTransferSyntaxes, Index);
  return static_cast<int>(FTransferSyntaxes[Index].size());
}

const TUIDEntry& TRequest::GetTransferSyntax(int Index, int J) const {
  CheckIndex(FTransferSyntaxes, Index);
  CheckIndex(FTransferSyntaxes[Index], J);
  return *FTransferSyntaxes[Index][J];
}

std::string TRequest::GetExtendedNegotiation(int Index) const {
  // Unlike the other indexed getters, an index with no extended negotiation answers an empty
  // string instead of raising.
  if (Index < 0 || static_cast<size_t>(Index) >= ExtendedNegotiations.size()) return "";
  return ExtendedNegotiations[Index];
}

const TUIDEntry& TRequest::GetRoleAbstractSyntax(int Index) const {
  return *RoleAt(FRoles, Index).AbstractSyntax;
}

int TRequest::GetRoleScu(int Index) const {
  return RoleAt(FRoles, Index).ScuRole;
}

int TRequest::GetRoleScp(int Index) const {
  return RoleAt(FRoles, Index).ScpRole;
}

// This overload matches by table code only and answers the first entry found; the TUIDEntry
// overload matches by pointer or UID through RoleOf.
int TRequest::GetScuRole(int AbstractSyntax) const {
  for (const TRoleEntry& role : FRoles)
    if (role.AbstractSyntax->Code == AbstractSyntax) return role.ScuRole;
  return RoleNotProposed;
}

int TRequest::GetScuRole(const TUIDEntry& AbstractSyntax) const {
  return RoleOf(FRoles, AbstractSyntax).ScuRole;
}

int TRequest::GetScpRole(int AbstractSyntax) const {
  for (const TRoleEntry& role : FRoles)
    if (role.AbstractSyntax->Code == AbstractSyntax) return role.ScpRole;
  return RoleNotProposed;
}

int TRequest::GetScpRole(const TUIDEntry& AbstractSyntax) const {
  return RoleOf(FRoles, AbstractSyntax).ScpRole;
}

// SetRole changes the first entry with the same UID when there is one, so repeated calls for one
// syntax never duplicate it; otherwise it appends a new entry.
void TRequest::SetRole(int AbstractSyntax, int ScuRole, int ScpRole) {
  const TUIDEntry& entry = DicomUIDTable().FindByCode(AbstractSyntax);
  if (!ReplaceRole(FRoles, entry, ScuRole, ScpRole)) FRoles.push_back({&entry, ScuRole, ScpRole});
}

void TRequest::GetDescription(std::string& Text) const {
  Text = "*** request ***";
  Text += LineEnd;
  Text += "application context UID: " + ApplicationContextUID + LineEnd;
  Text += "called title: " + CalledTitle + LineEnd;
  Text += "calling title: " + CallingTitle + LineEnd;
  Text += "max pdu size: " + std::to_string(MaxPduLength) + LineEnd;
  Text += "max operation invoked: " + std::to_string(MaxOperationsInvoked) + LineEnd;
  Text += "max operation performed: " + std::to_string(MaxOperationsPerformed) + LineEnd;
  Text += "implementation class UID: " + ImplementationClassUID + LineEnd;
  Text += "implementation version Name: " + ImplementationVersionName + LineEnd;
  Text += RoleLines(FRoles);
  Text +=
      Right("nr", 5) + Right("abstract syntax", 32) + Right("pcid", 6) + Right("description", 55) + LineEnd;
  // The three vectors are indexed alike because AddPresentationContext pushes to each of them
  // together, one element per call.
  for (size_t i = 0; i < FContextIds.size(); ++i) {
    // The uint8_t context id goes to the int64_t overload of Right, so it prints as a number, not
    // a character.
    Text += Right(static_cast<int64_t>(i), 5) + Right(FAbstractSyntaxes[i]->UID, 32) +
            Right(FContextIds[i], 6) + Right(FAbstractSyntaxes[i]->Description, 55) + LineEnd;
    for (size_t j = 0; j < FTransferSyntaxes[i].size(); ++j)
      Text += "ts-" + Right(static_cast<int64_t>(j), 2) + Right(FTransferSyntaxes[i][j]->UID, 32) +
              Right(FTransferSyntaxes[i][j]->Description, 55) + LineEnd;
  }
  Text += "***************";
}

// ---- TAcknowledge ----

TAcknowledge::TAcknowledge() : TDicomResponse(0, 0) {}

TAcknowledge::~TAcknowledge() = default;

// Entries of the table (every code but 0) live as long as the process; an entry made for an unknown UID
// belongs to the item that read it, which goes with its PDU, so it is copied.
const TUIDEntry* TAcknowledge::Keep(const TUIDEntry& Entry) {
  // Each copy sits in its own unique_ptr, so the returned pointer stays valid as FOwnedEntries
  // grows, and it lives as long as the acknowledgement.
  if (Entry.Code != 0) return &Entry;
  FOwnedEntries.push_back(
      std::make_unique<TUIDEntry>(Entry.Code, Entry.UID, Entry.Description, Entry.Abbreviation, Entry.Kind));
  return FOwnedEntries.back().get();
}

void TAcknowledge::AddContextResult(uint8_t Id, int Result, int TransferSyntax) {
  AddContextResult(Id, Result, DicomUIDTable().FindByCode(TransferSyntax));
}

// The three pushes keep index i meaning the same context in GetContextId, GetResult and
// GetTransferSyntax.
void TAcknowledge::AddContextResult(uint8_t Id, int Result, const TUIDEntry& TransferSyntax) {
  FTransferSyntaxes.push_back(Keep(TransferSyntax));
  FResults.push_back(Result);
  FContextIds.push_back(Id);
}

void TAcknowledge::SetRole(int AbstractSyntax, int ScuRole, int ScpRole) {
  SetRole(DicomUIDTable().FindByCode(AbstractSyntax), ScuRole, ScpRole);
}

void TAcknowledge::SetRole(const TUIDEntry& AbstractSyntax, int ScuRole, int ScpRole) {
  // Keep runs only when a new entry is appended; a replaced entry keeps the pointer it already
  // holds.
  if (!ReplaceRole(FRoles, AbstractSyntax, ScuRole, ScpRole))
    FRoles.push_back({Keep(AbstractSyntax), ScuRole, ScpRole});
}

int TAcknowledge::GetScuRole(const TUIDEntry& AbstractSyntax) const {
  return RoleOf(FRoles, AbstractSyntax).ScuRole;
}

int TAcknowledge::GetScpRole(const TUIDEntry& AbstractSyntax) const {
  return RoleOf(FRoles, AbstractSyntax).ScpRole;
}

const TUIDEntry& TAcknowledge::GetRoleAbstractSyntax(int Index) const {
  return *RoleAt(FRoles, Index).AbstractSyntax;
}

uint8_t TAcknowledge::GetContextId(int Index) const {
  CheckIndex(FContextIds, Index);
  return FContextIds[Index];
}

int TAcknowledge::GetResult(int Index) const {
  CheckIndex(FResults, Index);
  return FResults[Index];
}

const TUIDEntry& TAcknowledge::GetTransferSyntax(int Index) const {
  CheckIndex(FTransferSyntaxes, Index);
  return *FTransferSyntaxes[Index];
}

void TAcknowledge::GetDescription(std::string& Text) const {
  Text = "*** acknowledge ***";
  Text += LineEnd;
  Text += "max pdu size: " + std::to_string(MaxPduLength) + LineEnd;
  Text += "max operation invoked: " + std::to_string(MaxOperationsInvoked) + LineEnd;
  Text += "max operation performed: " + std::to_string(MaxOperationsPerformed) + LineEnd;
  Text += "implementation class UID: " + ImplementationClassUID + LineEnd;
  Text += "implementation version name: " + ImplementationVersionName + LineEnd;
  Text += "ApplicationContextUid: " + ApplicationContextUID + LineEnd;
  Text += "CalledTitle: " + CalledTitle + LineEnd;
  Text += "CallingTitle: " + CallingTitle + LineEnd;
  Text += RoleLines(FRoles);
  Text += Right("nr", 5) + Right("pcid", 6) + Right("result", 32) + Right("transfer syntax", 20) + LineEnd;
  for (size_t i = 0; i < FContextIds.size(); ++i) {
    // The texts are indexed by result value, 0 to 4.
    static const char* const ResultTexts[] = {"accepted", "user rejection", "no reason",
                                              "unsupported abstract syntax", "unsupported transfer syntaxes"};
    const int result = FResults[i];
    // A result outside 0 to 4 leaves out its whole row, so the printed numbers can skip values.
    if (result < 0 || result > 4) continue;
    Text += Right(static_cast<int64_t>(i), 5) + Right(FContextIds[i], 6) + Right(ResultTexts[result], 32);
    // Only an accepted context (result 0) shows its transfer syntax; the other rows end after the
    // result column.
    if (result == 0) Text += Right(FTransferSyntaxes[i]->UID, 20);
    Text += LineEnd;
  }
  Text += "*******************";
}
