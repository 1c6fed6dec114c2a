#pragma once

#include <string>

// Libraries loaded at run time. A library is judged by its handle: nullptr means it is not loaded.
using HMODULE = void*;

// Loads the library file FileName, which must be an absolute path (no search of library folders or of the
// current folder). nullptr when the path is not absolute or the file cannot be loaded.
HMODULE LoadLibrary(const std::string& FileName);
// The address of the exported symbol Name; nullptr when the library has none or Module is nullptr.
void* GetProcAddress(HMODULE Module, const char* Name);
// Unloads a library loaded by LoadLibrary; false for nullptr or when the system refuses.
bool FreeLibrary(HMODULE Module);
