// A database table carried inside an element list as sequences of the private group 2813: field
// definitions in (2813,0100), records in (2813,0110). TDicomAttributes::AddTableRecords (declared with
// the element list) writes them; the study client reads them back.
#pragma once

#include <cstdint>

#include "DB.h"
#include "DCM_Attributes.h"

inline constexpr uint16_t TableGroup = 0x2813;
inline constexpr uint16_t DatasetFieldDefinesElement = 0x0100;   // SQ, one item per field definition
inline constexpr uint16_t DatasetFieldNameElement = 0x0101;      // PN
inline constexpr uint16_t DatasetFieldDataTypeElement = 0x0102;  // UI, a field type code (below)
inline constexpr uint16_t DatasetFieldDataSizeElement = 0x0103;  // UI
inline constexpr uint16_t DatasetFieldIndexElement = 0x0104;     // UI, from 0
inline constexpr uint16_t DatasetFieldReqireElement = 0x0105;    // UI, 1 only for required fields
inline constexpr uint16_t DatasetAllDataElement = 0x0110;        // SQ, one item per record
inline constexpr uint16_t DatasetARecordElement = 0x0111;        // SQ, one item per field of a record
inline constexpr uint16_t IntegerValueElement = 0x0120;          // IS
inline constexpr uint16_t DecimalValueElement = 0x0121;          // FD
inline constexpr uint16_t StringValueElement = 0x0122;           // PN
inline constexpr uint16_t MemoValueElement = 0x0123;             // UT; also a condition's search text
inline constexpr uint16_t BlobValueElement = 0x0124;             // OB
inline constexpr uint16_t DatetimeValueElement = 0x0125;         // DT
inline constexpr uint16_t DateValueElement = 0x0126;             // DA
inline constexpr uint16_t TimeValueElement = 0x0127;             // TM

// The most records one call of AddTableRecords writes (also what a MaxCount out of range stands for).
inline constexpr int MaxTableRecords = 10000;

// The field type code written to (2813,0102): 1 text, 2 integer, 3 boolean, 4 decimal, 5 date, 6 time,
// 7 date-time, 9 memo, 8 every other type.
int TableFieldTypeCode(TFieldType FieldType);

// Whether the table's current record satisfies Condition, a sequence whose items each hold a field name
// (2813,0101) and a search text (2813,0123). Every record matches when there is no condition, or no item
// with both a name and a text (after Trim33). Otherwise a record is excluded as soon as a named field
// that the table has does not contain its search text (case-sensitive); names the table lacks are ignored.
bool RecordMatchesCondition(TDataSet* Table, TDicomAttribute* Condition);
