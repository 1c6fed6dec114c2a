// The parser of the TABLEGROUP definition language: fills a TVemSQLData from definition text.
//
// Syntax errors do not stop a parse: each is recorded with its line, column and source line, counted in
// ErrorCount, and gathered under "*** Errors ***" in OutputStream at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Exception.h"
#include "VemSQLData.h"
#include "VemSQLScanner.h"

class EVemSQLError : public Exception {
 public:
  using Exception::Exception;
};

// The text of error message Number (0 to 143); empty for any other number.
std::string SQLErrorMessage(int32_t Number);

class TVemSQLParser : public TVemSQLScanner {
 public:
  // Groups and inline lookup tables nest at most this deep; a deeper definition raises EVemSQLError.
  static constexpr int MaxNesting = 64;
  // Error entries written to the output; later errors are still counted.
  static constexpr int MaxErrorEntries = 1000;

  TVemSQLParser();

  void SetSQLData(TVemSQLData* AData) { SQLData = AData; }
  void SetSource(std::string_view Text) { SourceStream = std::string(Text); }
  // Parses the whole source into the model; the results are ErrorCount and OutputStream. Raises
  // EVemSQLError "SQLDData is Not assigned!" without a model (for a non-empty source).
  void Parse();
  // The error handler: formats one entry and appends it to ErrorStream.
  void GetErrorText(int32_t Number, int32_t Line, int32_t Column, int32_t Position);

  // The productions of the field part of a table.
  std::unique_ptr<TVemFieldGroup> ParseFieldGroup(TVemCollect* AOwner);
  std::unique_ptr<TVemFieldGroup> ParseField(TVemCollect* AOwner);
  void ParseFieldType(TVemFieldGroup* Field);

  std::string ErrorStream;
  int32_t RawStart = 0;
  int32_t RawLength = 0;
  std::string CurrentGroupName;
  TVemSQLData* SQLData = nullptr;

 private:
  // Counts one level of groups and inline tables for as long as a production runs.
  class TNestingGuard {
   public:
    explicit TNestingGuard(TVemSQLParser& Parser);
    ~TNestingGuard();
    TNestingGuard(const TNestingGuard&) = delete;
    TNestingGuard& operator=(const TNestingGuard&) = delete;

   private:
    TVemSQLParser& FParser;
  };

  void ParseSource();
  void ParseTableGroupBlock();
  void ParseTaskGroupBlock();
  void ParseViewGroupBlock();
  void ParseView();
  void ParseTask();
  TVemTable* ParseTable(TVemCollect* AOwner, bool InTableGroup);
  void ParseStateField(TVemTable* Table);
  void ParseState(TVemTable* Table, TVemStateGroup* Group);
  void ParseProfileField(TVemTable* Table);
  void ParseUser(TVemTable* Table);
  void ParseReport(TVemTable* Table);
  void ParseQuery(TVemTable* Table);
  void ParseAnalyzeFieldList(TVemTable* Table);
  void ParseAnalyze(TVemTable* Table);
  void ParseTrigger(TVemTable* Table);
  void ParseProgram(TVemTable* Table);
  // "ALL" or "(" ident ( "," ident )* ")"; each ident is offered to Item (none: kept nowhere).
  void ParseProfileList(TVemProfileListRelate* Item, int32_t ErrorNumber);
  // "(" ident ( "," ident )* ")", each text (upper-cased when asked) appended to List.
  void ParseIdentList(TStringList* List, bool Upper);
  void ParseFieldOption(TVemFieldGroup* Field);
  void ParseDetail(TVemFieldGroup* Group);
  void ParseGroupLookup(TVemFieldGroup* Group);
  // OF ( ident | Table ) [ WHERE ( SAME_PROFILE | string ) ] of a group's or a field's LOOKUP.
  void ParseLookupSource(TVemFieldGroup* Item, int32_t OfError, int32_t WhereError);

  // Numbers as the clauses keep them: FETCH the low 16 bits (0 when beyond 32 bits), state and profile
  // values 1 when beyond 32 bits, widths, READONLY AFTER and IMAGEINDEX the largest 32-bit value then.
  static uint16_t FetchValue(const std::string& Text);
  static int32_t CountValue(const std::string& Text);
  static int32_t SizeValue(const std::string& Text);
  // The text of the string just consumed, without its quotes.
  std::string StringText() const;
  std::string IdentText() const { return LexString(); }
  std::string SourceLine(int32_t Line);

  // Raises EVemSQLError when Table is being defined by an enclosing production: reusing it would empty
  // the definition that is being read.
  void CheckNotOpen(const TVemTable* Table, const std::string& AName) const;

  int FNesting = 0;
  std::vector<TVemTable*> FOpenTables;  // tables whose definitions enclose the current token
  int FErrorEntries = 0;
  std::vector<int32_t> FLineStarts;  // start of each source line, made at the first error
  bool FLinesIndexed = false;
};
