/*
 * Implements TDicomTransport over a connected socket. Every recv or send is preceded by Wait,
 * which polls with the per-wait time-out FTimeoutMs or, if it comes sooner, the remaining exchange
 * deadline; on expiry or failure it records FLastError and raises EReadError or EWriteError.
 * Streams and strings are framed by a four-byte big-endian length written and read with
 * PduWriteLong and PduReadLong. A deadline equal to steady_clock's max() means there is none;
 * SetExchangeDeadline sets one, and when a rate is given, Read pushes it back for each byte
 * received.
 */
#include "SocketTransport.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "SysUtils.h"

TSocketTransport::TSocketTransport(int Socket, int TimeoutMs) : FSocket(Socket), FTimeoutMs(TimeoutMs) {}

void TSocketTransport::SetExchangeDeadline(std::chrono::steady_clock::time_point Deadline, int TotalMs,
                                           int64_t BytesPerSecond) {
  // TotalMs is kept only for the time-out message; Deadline and BytesPerSecond govern Wait and
  // Read.
  FDeadline = Deadline;
  FExchangeMs = TotalMs;
  FBytesPerSecond = BytesPerSecond;
}

void TSocketTransport::Wait(short Events, bool Reading) {
  pollfd entry{FSocket, Events, 0};
  for (;;) {
    // The wait is the shorter of the time-out and what is left of the exchange.
    int timeout = FTimeoutMs;
    bool wholeExchange = false;
    if (FDeadline != std::chrono::steady_clock::time_point::max()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(FDeadline - std::chrono::steady_clock::now())
              .count();
      // With FTimeoutMs at 30000 and 12000 ms left, poll waits 12000 ms and any time-out is
      // reported for the whole exchange. A deadline already past gives a zero wait, so poll only
      // checks readiness.
      if (left < timeout) {
        timeout = int(std::max<int64_t>(left, 0));
        wholeExchange = true;
      }
    }
    const int n = ::poll(&entry, 1, timeout);
    if (n > 0) return;  // ready, or an error that the following call reports
    // An interrupted poll loops and recomputes the wait from the deadline.
    if (n < 0 && errno == EINTR) continue;
    FLastError = n == 0 ? ETIMEDOUT : errno;
    const std::string text =
        n == 0 && wholeExchange
            ? Format("Time-out after %d ms for the whole exchange with the server", FExchangeMs)
            : Format("Time-out after %d ms waiting for the server", FTimeoutMs);
    if (Reading) throw EReadError(text);
    throw EWriteError(text);
  }
}

void TSocketTransport::Read(void* Buffer, int64_t Count) {
  if (Count < 0) throw EReadError(Format("Invalid read of %d bytes", Count));
  auto* p = static_cast<char*>(Buffer);
  while (Count > 0) {
    Wait(POLLIN, true);
    const ssize_t n = ::recv(FSocket, p, static_cast<size_t>(Count), 0);
    // recv returning 0 means the peer has closed the connection, which is recorded as ECONNRESET.
    if (n == 0) {
      FLastError = ECONNRESET;
      throw EReadError("Connection closed by the server");
    }
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      FLastError = errno;
      throw EReadError(Format("Read from the server failed: %s", std::strerror(errno)));
    }
    p += n;
    Count -= n;
    // Each received byte buys time: at 1000000 bytes per second, 500000 bytes move the deadline
    // 500 ms later. Writes never extend it.
    if (FBytesPerSecond > 0 && FDeadline != std::chrono::steady_clock::time_point::max())
      FDeadline += std::chrono::nanoseconds(int64_t(n) * 1000000000 / FBytesPerSecond);
  }
}

void TSocketTransport::Write(const void* Buffer, int64_t Count) {
  const auto* p = static_cast<const char*>(Buffer);
  while (Count > 0) {
    Wait(POLLOUT, false);
    // MSG_NOSIGNAL makes a closed peer show up as an EPIPE error here instead of a SIGPIPE signal.
    const ssize_t n = ::send(FSocket, p, static_cast<size_t>(Count), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      FLastError = errno;
      throw EWriteError(Format("Write to the server failed: %s", std::strerror(errno)));
    }
    p += n;
    Count -= n;
  }
}

void TSocketTransport::WriteStream(TStream* Stream) {
  const int64_t size = Stream->GetSize();
  // The size must fit the 32-bit prefix, so a larger stream is refused before any byte is sent. An
  // empty stream sends only the prefix.
  if (size > 0xFFFFFFFFLL) throw EWriteError(Format("Stream of %d bytes too large to send", size));
  PduWriteLong(*this, static_cast<uint32_t>(size));
  Stream->SetPosition(0);
  std::vector<char> chunk(static_cast<size_t>(std::min<int64_t>(size, 65536)));
  for (int64_t left = size; left > 0;) {
    const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(chunk.size()));
    Stream->ReadBuffer(chunk.data(), n);
    Write(chunk.data(), n);
    left -= n;
  }
}

void TSocketTransport::ReadStream(TStream* Stream) {
  const uint32_t size = PduReadLong(*this);
  // The announced size is checked before any body byte is read. A limit of 0 or less checks
  // nothing.
  if (FStreamLimit > 0 && int64_t(size) > FStreamLimit)
    throw EReadError(
        Format("The server announced %u bytes, more than the limit of %d bytes", size, FStreamLimit));
  std::vector<char> chunk(std::min<uint32_t>(size, 65536));
  for (int64_t left = size; left > 0;) {
    const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(chunk.size()));
    Read(chunk.data(), n);
    Stream->WriteBuffer(chunk.data(), n);
    left -= n;
  }
}

void TSocketTransport::WriteString(const std::string& Text) {
  // An empty text sends only the four zero bytes of its length.
  if (Text.size() > 0xFFFFFFFFu) throw EWriteError("Text too large to send");
  PduWriteLong(*this, static_cast<uint32_t>(Text.size()));
  Write(Text.data(), static_cast<int64_t>(Text.size()));
}
