// Elements of the private group 2809 that requests to the study server carry and its answers hold.
#pragma once

#include <cstdint>

// An odd group number marks a private DICOM group, so a standard dictionary has no names for these
// tags. Each element number below forms a tag only together with this group; FunctionCodeElement,
// for example, gives the tag (2809,0001).
inline constexpr uint16_t RequestGroup = 0x2809;
inline constexpr uint16_t FunctionCodeElement = 0x0001;
inline constexpr uint16_t DBLinkNameElement = 0x0002;
inline constexpr uint16_t SQLStringElement = 0x0003;
inline constexpr uint16_t SelectedProfileNameElement = 0x000A;
inline constexpr uint16_t SelectedStareNameElement = 0x000B;
inline constexpr uint16_t WhereSQLElement = 0x000C;
inline constexpr uint16_t CommonParamiterElement = 0x0010;
inline constexpr uint16_t FieldCountElement = 0x0011;
inline constexpr uint16_t RecordCountElement = 0x0012;
inline constexpr uint16_t ScripterElement = 0x0015;
inline constexpr uint16_t TaskDefineElement = 0x0016;
inline constexpr uint16_t FileNameElement = 0x0017;
inline constexpr uint16_t AnalyzeScripterElement = 0x001A;
inline constexpr uint16_t ImageSelectedFlagElement = 0x001C;
// The parameter value elements 0x0020 to 0x0025 have no constant for 0x0022. Every value in this
// file is distinct, so each constant names a different tag in the group.
inline constexpr uint16_t ParamIntegerValueElement = 0x0020;
inline constexpr uint16_t ParamDecimalValueElement = 0x0021;
inline constexpr uint16_t ParamMemoValueElement = 0x0023;
inline constexpr uint16_t ParamBlobValueElement = 0x0024;
inline constexpr uint16_t ParamDatetimeValueElement = 0x0025;
inline constexpr uint16_t FieldNameElement = 0x0028;
inline constexpr uint16_t ParamDataTypeElement = 0x0029;  // also the value of a GENID answer
inline constexpr uint16_t ParamSequenceElement = 0x002A;
inline constexpr uint16_t CommitSequenceElement = 0x002B;
inline constexpr uint16_t ServerDatabaseTypeElement = 0x002C;
inline constexpr uint16_t ShortcutListElement = 0x0045;
// The elements from 0x1001 upward sit apart from the low-numbered ones. They are still only 16-bit
// element numbers within RequestGroup.
inline constexpr uint16_t FileStreamElement = 0x1001;
inline constexpr uint16_t OperationMessageElement = 0x1003;
inline constexpr uint16_t DBOperationResultElement = 0x1004;
inline constexpr uint16_t NeedSendStructureElement = 0x1005;
// The four unnamed script texts of a load answer.
inline constexpr uint16_t ServerScriptElements[] = {0x2021, 0x2022, 0x2023, 0x2024};
