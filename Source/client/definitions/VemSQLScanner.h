// The scanner of the TABLEGROUP definition language: turns the source bytes (GBK) into tokens.
//
// Every piece of scanning and parsing state lives in the instance, so scanners and parsers on different
// threads, or several on one thread, never disturb each other.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Token codes; the code of a token is also the number of its "... expected" message.
enum : int32_t {
  tkEOF = 0,
  tkIdent = 1,
  tkNumber = 2,
  tkString = 3,
  tkSpecial = 4,
  tkTABLEGROUP = 5,
  tkLBrace = 6,
  tkRBrace = 7,
  tkTASKGROUP = 8,
  tkVIEWGROUP = 9,
  tkVIEW = 10,
  tkPLUGIN = 11,
  tkIS = 12,
  tkDATABASE = 13,
  tkFETCH = 14,
  tkEqual = 15,
  tkLParen = 16,
  tkRParen = 17,
  tkFROM = 18,
  tkWHERE = 19,
  tkTASK = 20,
  tkDATASET = 21,
  tkMASTER = 22,
  tkBY = 23,
  tkComma = 24,
  tkTABLE = 25,
  tkAUTOCREATE = 26,
  tkMULTIDATABASE = 27,
  tkNEEDLOCK = 28,
  tkOWNER = 29,
  tkUSERFIELD = 30,
  tkSTATE = 31,
  tkFIELD = 32,
  tkPROFILE = 33,
  tkUSERGROUP = 34,
  tkREPORT = 35,
  tkPRIMARY = 36,
  tkKEY = 37,
  tkANALYZEFIELD = 38,
  tkTRIGGER = 39,
  tkPROGRAM = 40,
  tkTO = 41,
  tkALL = 42,
  tkHINT = 43,
  tkIMAGEINDEX = 44,
  tkQUERY = 45,
  tkCOMBIN = 46,
  tkANALYZE = 47,
  tkROW = 48,
  tkCOL = 49,
  tkSUM = 50,
  tkCOUNT = 51,
  tkCAL = 52,
  tkRANGE = 53,
  tkSemicolon = 54,
  tkLess = 55,
  tkVALUE = 56,
  tkGreater = 57,
  tkREADONLY = 58,
  tkWRITEONLY = 59,
  tkDEFAULT = 60,
  tkDISABLE = 61,
  tkENABLE = 62,
  tkCOLOR = 63,
  tkFOR = 64,
  tkSELF = 65,
  tkORDER = 66,
  tkCLASS = 67,
  tkGROUP = 68,
  tkSPERATE = 69,
  tkON = 70,
  tkDETAIL = 71,
  tkAFTER = 72,
  tkLOOKUP = 73,
  tkOF = 74,
  tkSAME_PROFILE = 75,
  tkPROMPT1 = 76,
  tkPROMPT2 = 77,
  tkPROMPT3 = 78,
  tkPROMPT4 = 79,
  tkPROMPT5 = 80,
  tkPROMPT = 81,
  tkVALUES = 82,
  tkNOT = 83,
  tkNULL = 84,
  tkBYNAME = 85,
  tkMIN = 86,
  tkMINIMUM = 87,
  tkMAX = 88,
  tkMAXIMUM = 89,
  tkASC = 90,
  tkASCENDING = 91,
  tkDESC = 92,
  tkDESCENDING = 93,
  tkCONTROL = 94,
  tkPICTUREMASK = 95,
  tkCAN = 96,
  tkAUTO = 97,
  tkREMMBER = 98,
  tkTREEFIELD = 99,
  tkWIDTHINGRID = 100,
  tkWIDTHINDIALOG = 101,
  tkWIDTHINMASTER = 102,
  tkDISPLAY = 103,
  tkSMALLINT = 104,
  tkINTEGER = 105,
  tkINT = 106,
  tkLARGEINT = 107,
  tkDATE = 108,
  tkBOOLEAN = 109,
  tkTIME = 110,
  tkTIMESTAMP = 111,
  tkMONEY = 112,
  tkAUTOINC = 113,
  tkBLOB = 114,
  tkMEMO = 115,
  tkCHAR = 116,
  tkCHARACTER = 117,
  tkVARCHAR = 118,
  tkDECIMAL = 119,
  tkNUMERIC = 120,
  tkFLOAT = 121,
  tkBYTES = 122,
  tkNotExpected = 123,
};

// The spelling of a keyword or symbol code (5 to 122); empty for the other codes.
std::string_view TokenSpelling(int32_t Code);

class TVemSQLScanner {
 public:
  // Positions are 32-bit: a longer source is refused by LoadSource.
  static constexpr int64_t MaxSourceLength = 0x7FFFFF00;

  TVemSQLScanner();
  virtual ~TVemSQLScanner() = default;
  TVemSQLScanner(const TVemSQLScanner&) = delete;
  TVemSQLScanner& operator=(const TVemSQLScanner&) = delete;

  // Copies SourceStream, resets the position, the line count and ErrorCount, and reads the first character.
  // Raises EInvalidArgument for a source of MaxSourceLength bytes or more.
  void LoadSource();
  // Scans the next token and answers its code; the current token becomes the previous one.
  int32_t GetToken();
  // The raw bytes from Position on (byte 26 and positions past the end read as 0); a Length of 256 or more
  // is cut to 255.
  std::string GetSourceText(int32_t Position, int32_t Length) const;
  // The text of the token that was consumed last.
  std::string LexString() const;

  // GetToken into CurrentSymbol; one more token since the last error.
  void NextToken();
  // Consumes the current token when it has Code; otherwise reports error Code and leaves it.
  void Expect(int32_t Code);
  // Reports error Number at the current token, unless an error was reported within the last two tokens.
  void SynError(int32_t Number);

  uint8_t LastChar = 0;
  uint8_t CurrentChar = 0;
  int32_t CurrentLine = 0;
  int32_t LineStart = 0;
  int32_t BufferPosition = 0;
  int32_t TokenStart = 0;
  int32_t SourceLength = 0;
  int32_t TokenLength = 0;
  int32_t PrevTokenPos = 0;
  int32_t PrevTokenColumn = 0;
  int32_t PrevTokenLength = 0;
  int32_t PrevTokenLine = 0;
  int32_t TokenPos = 0;
  int32_t TokenColumn = 0;
  int32_t TokenLine = 0;
  // Receives every reported error (number, line, column, position).
  std::function<void(int32_t, int32_t, int32_t, int32_t)> ErrorHandler;
  std::string SourceStream;  // the source text (GBK bytes)
  std::string OutputStream;  // the summary text of a parse
  int32_t ErrorCount = 0;
  int32_t CurrentSymbol = 0;
  int32_t ErrorDistance = 2;

 protected:
  // The character at Position as the scanner sees it: a to z upper-cased, byte 26 and the end read as 0.
  uint8_t ReadChar(int32_t Position) const;
  // The loaded source, kept as given.
  std::string_view Source() const { return FSource; }

 private:
  void NextChar();
  // At "(": skips a "(*" ... "*)" comment (nested, or up to the end of the source when never closed);
  // false, with nothing consumed, when no comment starts here.
  bool SkipComment();
  int32_t CheckKeyword(int32_t Code) const;

  std::string FSource;
};
