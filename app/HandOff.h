#pragma once

#include <string>

// Where the hand-off picture goes: the application-data folder of the user + "/" + the name the TWAIN data
// source asked for. The name comes from outside (the settings store), so only a plain file name is taken.

// Empty when Name is a plain file name; otherwise why it is not: empty, "." or a name holding "..", a path
// separator ("/" or "\"), a ":" or a control character.
std::string HandOffNameFault(const std::string& Name);

// The hand-off file for the application-data folder AppDataFolder (the expansion of %APPDATA%, used whole)
// and Name. Answers an empty text and puts the reason into Fault when Name is not a plain file name or
// AppDataFolder does not name an existing folder.
std::string HandOffFilePath(const std::string& AppDataFolder, const std::string& Name, std::string& Fault);
