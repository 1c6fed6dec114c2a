// Process start-up of a program that touches the toolkit's tables and does nothing else: it looks up one tag
// in the data dictionary and one UID in the UID table and prints their names. Timed from outside next to an
// empty process (bench/RESULTS.md, "Process start"); links only the dictionary library.
#include <cstdio>

#include "DCM_Dict.h"
#include "DCM_UID.h"

int main() {
  const TDDictEntry* entry = DicomDictionary().Find(0x0010, 0x0010);
  const TUIDEntry& uid = DicomUIDTable().FindByUID("1.2.840.10008.1.2.1");
  std::printf("%s %s\n", entry->Name.c_str(), uid.Description.c_str());
  return 0;
}
