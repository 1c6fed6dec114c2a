#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Classes.h"
#include "Exception.h"

class ERegistryException : public Exception {
 public:
  explicit ERegistryException(std::string message) : Exception(std::move(message)) {}
};

using HKEY = std::uintptr_t;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001;

// The current user's settings store. It stands in for the registry: one text file (KESTRA_REGISTRY, else
// ${XDG_CONFIG_HOME:-~/.config}/kestra/registry.ini) with a section per key and a type with every value
// (a string or a 32-bit DWORD). Key paths use "\" between their parts; key and value names are matched
// without regard to case.
//
// Every read looks at the file as it is now. Every write takes an exclusive lock on a lock file beside it,
// reads the file again, changes the one value and replaces the file atomically, so other processes never see
// a half-written file and two writers never lose each other's values. A damaged file raises
// ERegistryException naming the file and the line.
class TRegistry : public TObject {
 public:
  TRegistry();
  ~TRegistry() override;

  HKEY RootKey = HKEY_CURRENT_USER;  // the only root this store holds

  // Opens Key: a path below the root when it starts with "\", else below the key open now. A key that does
  // not exist is created when CanCreate. False when the key is missing (and not to be created) or the store
  // cannot be written.
  bool OpenKey(std::string_view Key, bool CanCreate);
  void CloseKey();
  const std::string& GetCurrentPath() const { return FCurrentPath; }
  bool HasCurrentKey() const { return FOpen; }

  bool KeyExists(std::string_view Key);
  bool ValueExists(std::string_view Name);

  // Raises ERegistryException "Failed to get data for '<name>'" when the value is missing and "Invalid data
  // type for '<name>'" when it is a string.
  int ReadInteger(std::string_view Name);
  // "" when the value is missing; raises "Invalid data type for '<name>'" when it is a DWORD.
  std::string ReadString(std::string_view Name);
  // Raise ERegistryException "Failed to set data for '<name>'" when the store cannot be written.
  void WriteInteger(std::string_view Name, int Value);
  void WriteString(std::string_view Name, std::string_view Value);

  // The path of the settings file in use.
  static std::string StoreFileName();

 private:
  std::string KeyPath(std::string_view Key) const;
  std::string FCurrentPath;
  bool FOpen = false;
};
