/*
 * Wraps dlopen, dlsym and dlclose. A relative path, a null handle or a null name fails at once
 * instead of reaching the system.
 */
#include "Libraries.h"

#include <dlfcn.h>

HMODULE LoadLibrary(const std::string& FileName) {
  if (FileName.empty() || FileName[0] != '/') return nullptr;
  return ::dlopen(FileName.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* GetProcAddress(HMODULE Module, const char* Name) {
  if (Module == nullptr || Name == nullptr) return nullptr;
  return ::dlsym(Module, Name);
}

bool FreeLibrary(HMODULE Module) {
  return Module != nullptr && ::dlclose(Module) == 0;
}
