// A TDicomTransport over a connected TCP socket. Streams and strings travel as a 32-bit big-endian length
// followed by the bytes. Every wait for the peer is bounded by a time-out, so a server that stalls ends
// the call with an error instead of blocking the program for ever.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "DCM_Transport.h"

class TSocketTransport : public TDicomTransport {
 public:
  // The socket stays the caller's. TimeoutMs bounds each wait for the peer to send or accept bytes.
  TSocketTransport(int Socket, int TimeoutMs);

  void SetMaxPduLength(int Length) override { FMaxPduLength = Length; }
  int GetMaxPduLength() const { return FMaxPduLength; }
  void Flush() override {}
  void Read(void* Buffer, int64_t Count) override;
  void Write(const void* Buffer, int64_t Count) override;
  void WriteStream(TStream* Stream) override;
  // The bytes go into Stream as they arrive, so a length the peer announces is never allocated up front.
  void ReadStream(TStream* Stream) override;
  void WriteString(const std::string& Text) override;

  // The errno of the last failed call (ECONNRESET when the peer closed the connection); 0 when none failed.
  int GetLastError() const { return FLastError; }

  // Bounds a whole exchange, not only each wait: once the steady clock passes Deadline, a wait ends with
  // the time-out error. Each byte received moves the deadline on by 1 / BytesPerSecond s (0: never), so a
  // large answer that keeps coming gets the time it needs and a server that trickles does not. TotalMs is
  // named in the error.
  void SetExchangeDeadline(std::chrono::steady_clock::time_point Deadline, int TotalMs,
                           int64_t BytesPerSecond);
  // A stream announced with more than Limit bytes is refused before any of its bytes is read (0: no limit).
  void SetStreamLimit(int64_t Limit) { FStreamLimit = Limit; }

 private:
  // Waits until the socket is ready for Events; raises on time-out.
  void Wait(short Events, bool Reading);
  int FSocket;
  int FTimeoutMs;
  int FMaxPduLength = 0;
  int FLastError = 0;
  std::chrono::steady_clock::time_point FDeadline = std::chrono::steady_clock::time_point::max();
  int FExchangeMs = 0;
  int64_t FBytesPerSecond = 0;
  int64_t FStreamLimit = 0;
};
