/*
 * pread and pwrite are looped, moving the buffer and the offset by each partial count, so neither
 * call uses or moves the descriptor's file position.
 */
#include "FileAt.h"

#include <unistd.h>

#include <cerrno>

int64_t ReadFileAt(int Fd, int64_t Offset, void* Buffer, int64_t Count) {
  int64_t done = 0;
  while (done < Count) {
    const ssize_t n = ::pread(Fd, static_cast<char*>(Buffer) + done, static_cast<size_t>(Count - done),
                              static_cast<off_t>(Offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    // Zero bytes means end of file; the short count returned tells the caller where the file
    // ended.
    if (n == 0) break;
    done += n;
  }
  return done;
}

bool WriteFileAt(int Fd, int64_t Offset, const void* Buffer, int64_t Count) {
  int64_t done = 0;
  while (done < Count) {
    const ssize_t n = ::pwrite(Fd, static_cast<const char*>(Buffer) + done, static_cast<size_t>(Count - done),
                               static_cast<off_t>(Offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, so EIO gives the caller a reason.
      if (n == 0) errno = EIO;
      return false;
    }
    done += n;
  }
  return true;
}
