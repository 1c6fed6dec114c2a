// The field part of a table: GROUP blocks, fields with their types and options, DETAIL and LOOKUP.
#include "SysUtils.h"
#include "VemSQLParser.h"

namespace {

bool IsFieldOption(int32_t Code) {
  switch (Code) {
    case tkHINT:
    case tkREADONLY:
    case tkDEFAULT:
    case tkCOLOR:
    case tkLOOKUP:
    case tkPROMPT1:
    case tkPROMPT2:
    case tkPROMPT3:
    case tkPROMPT4:
    case tkPROMPT5:
    case tkPROMPT:
    case tkVALUES:
    case tkNOT:
    case tkBYNAME:
    case tkMIN:
    case tkMINIMUM:
    case tkMAX:
    case tkMAXIMUM:
    case tkASC:
    case tkASCENDING:
    case tkDESC:
    case tkDESCENDING:
    case tkCONTROL:
    case tkPICTUREMASK:
    case tkCAN:
    case tkAUTO:
    case tkTREEFIELD:
    case tkWIDTHINGRID:
    case tkWIDTHINDIALOG:
    case tkWIDTHINMASTER:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Reads GROUP ident { member ( "," member )* } [ DETAIL ... ] [ LOOKUP ... ], where each member is
// a field or a nested GROUP. The guard holds one nesting level until the group returns, so groups
// nested past MaxNesting raise EVemSQLError. DETAIL must come before LOOKUP when both are given.
std::unique_ptr<TVemFieldGroup> TVemSQLParser::ParseFieldGroup(TVemCollect* AOwner) {
  TNestingGuard nesting(*this);
  Expect(tkGROUP);
  Expect(tkIdent);
  auto group = std::make_unique<TVemFieldGroup>(AOwner, IdentText());
  // Expect has already moved past the name, so PrevTokenLine is the line of the group's name.
  group->Line = PrevTokenLine;
  Expect(tkLBrace);
  // The first pass reads a member without a comma. Each later pass starts on a comma and consumes
  // it, so the loop ends at the first token after a member that is not a comma.
  for (bool first = true; first || CurrentSymbol == tkComma; first = false) {
    if (!first) NextToken();
    // A member whose name the group holds already is read in full and dropped.
    if (CurrentSymbol == tkIdent) {
      std::unique_ptr<TVemFieldGroup> field = ParseField(group.get());
      group->Add(field);
    } else if (CurrentSymbol == tkGROUP) {
      std::unique_ptr<TVemFieldGroup> member = ParseFieldGroup(group.get());
      group->Add(member);
    } else {
      // 134 marks a group with no first member, 135 a comma that is not followed by a member.
      SynError(first ? 134 : 135);
    }
  }
  Expect(tkRBrace);
  if (CurrentSymbol == tkDETAIL) ParseDetail(group.get());
  if (CurrentSymbol == tkLOOKUP) ParseGroupLookup(group.get());
  return group;
}

// Reads DETAIL < ident ( ident ) [ TO profiles ] KEY IS ( idents ) [ READONLY AFTER number ] > and
// makes the named table the detail of Group. It reuses a table of that name in the root table
// group, or adds a new one there.
void TVemSQLParser::ParseDetail(TVemFieldGroup* Group) {
  Expect(tkDETAIL);
  Expect(tkLess);
  Expect(tkIdent);
  const std::string name = IdentText();
  Group->IsDetail = true;
  Group->DetailName = name;
  TVemTableGroup* root = SQLData->TableGroup.get();
  TVemTable* detail = root->FindTable(name);
  if (detail) {
    // The check comes first because ClearDefinition would empty a table whose definition is still
    // being read further up.
    CheckNotOpen(detail, name);
    detail->ClearDefinition();
    detail->Owner = Group;
  } else {
    auto created = std::make_unique<TVemTable>(Group, name);
    detail = created.get();
    root->Add(created);
  }
  Group->NestedTable = detail;
  Group->DetailTable = detail;
  detail->Line = Group->Line;
  detail->Kind = 1;

  // The master is the nearest TVemTable among Group's owners, skipping any enclosing groups. With
  // no such owner, no relation is recorded and nothing is inherited.
  TVemCollect* enclosing = Group->Owner;
  while (enclosing && !dynamic_cast<TVemTable*>(enclosing)) enclosing = enclosing->Owner;
  if (auto* master = dynamic_cast<TVemTable*>(enclosing)) {
    auto relation = std::make_unique<TVemDetailTable>(detail, name);
    TVemDetailTable* added = relation.get();
    // When Details does not take the new relation, Group points at the entry already listed under
    // name instead.
    Group->DetailRelation = master->Details->Add(relation)
                                ? added
                                : dynamic_cast<TVemDetailTable*>(master->Details->FindByName(name));
    detail->Database = master->Database;
    detail->PlugIn = master->PlugIn;
    detail->AutoCreate = master->AutoCreate;
    detail->GroupName = master->GroupName;
  }
  // FetchSize is set to 300 whether or not a master was found.
  detail->FetchSize = 300;

  Expect(tkLParen);
  Expect(tkIdent);
  detail->DBName = IdentText();
  Expect(tkRParen);
  if (CurrentSymbol == tkTO) {
    NextToken();
    ParseProfileList(nullptr, 136);  // the relation keeps no profile names
  }
  Expect(tkKEY);
  Expect(tkIS);
  // Key field names are upper-cased as they are stored.
  ParseIdentList(&detail->PrimaryKey, true);
  if (CurrentSymbol == tkREADONLY) {
    NextToken();
    Expect(tkAFTER);
    Expect(tkNumber);
    detail->ReadOnlyAfter = SizeValue(LexString());
  }
  Expect(tkGreater);
}

// Both callers have already consumed OF. The caller's numbers keep the errors apart: 137 and 138
// for a group's LOOKUP, 128 and 129 for a field's.
void TVemSQLParser::ParseLookupSource(TVemFieldGroup* Item, int32_t OfError, int32_t WhereError) {
  if (CurrentSymbol == tkIdent) {
    NextToken();
    // NextToken has moved past the identifier, so IdentText gives the name just read, as it does
    // after Expect.
    Item->LookupTable = IdentText();
  } else if (CurrentSymbol == tkTABLE) {
    TVemTable* table = ParseTable(Item, false);
    Item->LookupTable = table->Name;
    Item->NestedTable = table;
    // An inline table used as a lookup source gets Kind 0, while a DETAIL table gets Kind 1.
    table->Kind = 0;
  } else {
    SynError(OfError);
  }
  if (CurrentSymbol == tkWHERE) {
    NextToken();
    if (CurrentSymbol == tkSAME_PROFILE) {
      NextToken();
      // SAME_PROFILE is kept as the word "PROFILE", and a string is kept as its text.
      Item->LookupWhere = "PROFILE";
    } else if (CurrentSymbol == tkString) {
      NextToken();
      Item->LookupWhere = StringText();
    } else {
      SynError(WhereError);
    }
  }
}

// Builds LookupField as upper-cased name=name pairs joined by commas. For example, LOOKUP code =
// id, name = title OF ... gives "CODE=ID,NAME=TITLE".
void TVemSQLParser::ParseGroupLookup(TVemFieldGroup* Group) {
  Expect(tkLOOKUP);
  std::string pairs;
  for (bool first = true; first || CurrentSymbol == tkComma; first = false) {
    if (!first) {
      NextToken();
      pairs += ",";
    }
    Expect(tkIdent);
    pairs += UpperCase(IdentText());
    Expect(tkEqual);
    Expect(tkIdent);
    pairs += "=" + UpperCase(IdentText());
  }
  Group->LookupField = pairs;
  Expect(tkOF);
  ParseLookupSource(Group, 137, 138);
}

// The field name is upper-cased. Options may then follow in any order and may repeat: a later
// option overwrites a single value, and list options append.
std::unique_ptr<TVemFieldGroup> TVemSQLParser::ParseField(TVemCollect* AOwner) {
  Expect(tkIdent);
  auto field = std::make_unique<TVemFieldGroup>(AOwner, UpperCase(IdentText()));
  field->IsField = true;
  ParseFieldType(field.get());
  while (IsFieldOption(CurrentSymbol)) ParseFieldOption(field.get());
  return field;
}

void TVemSQLParser::ParseFieldType(TVemFieldGroup* Field) {
  // "(" number ")" when Pairs is false, "(" number [ "," number ] ")" when it is.
  auto size = [this, Field](bool Pairs) {
    Expect(tkLParen);
    Expect(tkNumber);
    Field->Size = LexString();
    if (Pairs && CurrentSymbol == tkComma) {
      NextToken();
      Expect(tkNumber);
      Field->Size += "," + LexString();
    }
    Expect(tkRParen);
  };
  // The keyword is saved because NextToken replaces CurrentSymbol before the second switch picks
  // the size form.
  const int32_t code = CurrentSymbol;
  switch (code) {
    case tkSMALLINT:
      Field->FieldType = 2;
      break;
    case tkINTEGER:
    case tkINT:
    case tkLARGEINT:
      Field->FieldType = 3;
      break;
    case tkDATE:
      Field->FieldType = 9;
      break;
    case tkBOOLEAN:
      Field->FieldType = 5;
      break;
    case tkTIME:
      Field->FieldType = 10;
      break;
    case tkTIMESTAMP:
      Field->FieldType = 11;
      break;
    case tkMONEY:
      Field->FieldType = 7;
      break;
    case tkAUTOINC:
      Field->FieldType = 14;
      break;
    case tkBLOB:
    case tkMEMO:
      Field->FieldType = code == tkBLOB ? 15 : 16;
      break;
    case tkCHAR:
    case tkCHARACTER:
    case tkVARCHAR:
      Field->FieldType = 1;
      break;
    case tkDECIMAL:
    case tkNUMERIC:
    case tkFLOAT:
      Field->FieldType = 6;
      break;
    case tkBYTES:
      Field->FieldType = 12;
      break;
    default:
      // An unknown type token is left unconsumed and FieldType is left as it was.
      SynError(124);
      return;
  }
  NextToken();
  // CHAR, CHARACTER and VARCHAR require one size. BLOB, MEMO, DECIMAL, NUMERIC and FLOAT accept an
  // optional pair, BYTES an optional single size, and the other types take none. The size is kept
  // as text: DECIMAL(10,2) gives Size "10,2".
  switch (code) {
    case tkCHAR:
    case tkCHARACTER:
    case tkVARCHAR:
      size(false);
      break;
    case tkBLOB:
    case tkMEMO:
    case tkDECIMAL:
    case tkNUMERIC:
    case tkFLOAT:
      if (CurrentSymbol == tkLParen) size(true);
      break;
    case tkBYTES:
      if (CurrentSymbol == tkLParen) size(false);
      break;
    default:
      break;
  }
}

void TVemSQLParser::ParseFieldOption(TVemFieldGroup* Field) {
  // TEXT [ ON PROFILE ident ]: the text, and with ON PROFILE also an entry of the profile options.
  auto profiledText = [this, Field](std::string& Target, const char* Option) {
    NextToken();
    Expect(tkString);
    // Target takes the text even when ON PROFILE follows, so a profile's text also becomes the
    // field's general value.
    Target = StringText();
    if (CurrentSymbol == tkON) {
      NextToken();
      Expect(tkPROFILE);
      Expect(tkIdent);
      Field->AddProfileOption(Option, IdentText(), Target);
    }
  };
  auto text = [this](std::string& Target) {
    NextToken();
    Expect(tkString);
    Target = StringText();
  };
  auto number = [this](std::string& Target) {
    NextToken();
    Expect(tkNumber);
    Target = LexString();
  };
  auto width = [this](int32_t& Target, bool AllowOn) {
    NextToken();
    Expect(tkNumber);
    Target = SizeValue(LexString());
    if (AllowOn && CurrentSymbol == tkON) {
      // A per-profile width has no place in the model: read and left out.
      NextToken();
      Expect(tkString);
    }
  };
  // Second is a keyword that must follow the first one. -1 means the option is a single word.
  auto flag = [this](bool& Target, bool Value, int32_t Second) {
    NextToken();
    if (Second >= 0) Expect(Second);
    Target = Value;
  };
  switch (CurrentSymbol) {
    case tkHINT:
      profiledText(Field->Hint, "HINT");
      break;
    case tkDEFAULT:
      profiledText(Field->DefaultValue, "DEFAULT");
      break;
    case tkPROMPT:
      profiledText(Field->Prompt, "PROMPT");
      break;
    case tkPROMPT1:
      text(Field->Prompt1);
      break;
    case tkPROMPT2:
      text(Field->Prompt2);
      break;
    case tkPROMPT3:
      text(Field->Prompt3);
      break;
    case tkPROMPT4:
      text(Field->Prompt4);
      break;
    case tkPROMPT5:
      text(Field->Prompt5);
      break;
    case tkREADONLY:
      flag(Field->ReadOnly, true, -1);
      break;
    case tkNOT:
      // NOT NULL clears Nullable, while the other flags set their member to true.
      flag(Field->Nullable, false, tkNULL);
      break;
    case tkCAN:
      flag(Field->CanQuery, true, tkQUERY);
      break;
    case tkAUTO:
      flag(Field->AutoRemember, true, tkREMMBER);
      break;
    case tkTREEFIELD:
      flag(Field->TreeField, true, -1);
      break;
    case tkCOLOR:
      NextToken();
      Expect(tkTABLE);
      Expect(tkLParen);
      for (bool first = true; first || CurrentSymbol == tkComma; first = false) {
        if (!first) NextToken();
        Expect(tkString);
        const std::string key = StringText();
        Expect(tkEqual);
        Expect(tkIdent);
        // Both lists grow together, so a key and its color name share the same index.
        Field->ColorKeys.Add(key);
        Field->ColorValues.Add(IdentText());
      }
      Expect(tkRParen);
      break;
    case tkLOOKUP:
      NextToken();
      Expect(tkIdent);
      Field->LookupField = UpperCase(IdentText());
      Expect(tkOF);
      ParseLookupSource(Field, 128, 129);
      Expect(tkBY);
      Expect(tkString);
      Field->LookupBy = StringText();
      // The whole clause is LOOKUP ident OF source BY string [ DISPLAY string ], and it fills
      // LookupField, LookupTable or NestedTable, LookupWhere, LookupBy and LookupDisplay.
      if (CurrentSymbol == tkDISPLAY) text(Field->LookupDisplay);
      break;
    case tkVALUES:
      NextToken();
      Expect(tkLParen);
      for (bool first = true; first || CurrentSymbol == tkComma; first = false) {
        if (!first) NextToken();
        Expect(tkString);
        Field->Values.Add(StringText());
      }
      Expect(tkRParen);
      break;
    case tkBYNAME:
      text(Field->ByName);
      break;
    case tkMIN:
    case tkMINIMUM:
      // MIN and MAX values are kept as the number's text, not converted.
      number(Field->MinValue);
      break;
    case tkMAX:
    case tkMAXIMUM:
      number(Field->MaxValue);
      break;
    case tkASC:
    case tkASCENDING:
    case tkDESC:
    case tkDESCENDING:
      NextToken();
      // Order takes the text of the direction keyword just consumed.
      Field->Order = LexString();
      break;
    case tkCONTROL:
      NextToken();
      Expect(tkIdent);
      Field->Control = IdentText();
      break;
    case tkPICTUREMASK:
      text(Field->PictureMask);
      break;
    case tkWIDTHINGRID:
      width(Field->WidthInGrid, true);
      break;
    case tkWIDTHINDIALOG:
      width(Field->WidthInDialog, true);
      break;
    case tkWIDTHINMASTER:
      // WIDTHINMASTER takes no ON clause, so an ON after it is not read here.
      width(Field->WidthInMaster, false);
      break;
    default:
      break;
  }
}
