#pragma once

// Reads and writes at a place of an open file, by its descriptor, whatever its position: the calls the
// system may cut short (a signal, a pipe's buffer) are repeated until the whole count is done.

#include <cstdint>

// Reads Count bytes of the file Fd from Offset into Buffer, fewer where the file ends first. Answers how
// many were read, or -1 (errno set) when the system refuses a read.
int64_t ReadFileAt(int Fd, int64_t Offset, void* Buffer, int64_t Count);

// Writes the Count bytes of Buffer into the file Fd at Offset. Answers whether all were written; false with
// errno set (EIO where the system wrote nothing and gave no reason) otherwise.
bool WriteFileAt(int Fd, int64_t Offset, const void* Buffer, int64_t Count);
