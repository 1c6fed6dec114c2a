#include "uConst.h"

#include "Registry.h"

std::string HandOffKey = DefaultHandOffKey;
std::string FilterBaseFolder;

void ReadHandOffKey(TRegistry& Registry) {
  if (!Registry.ValueExists(HandOffKeyValueName)) return;
  std::string key = Registry.ReadString(HandOffKeyValueName);
  if (!key.empty()) HandOffKey = std::move(key);
}
