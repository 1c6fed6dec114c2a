// A TDicomTransport over a connected TCP socket. Streams and strings travel as a 32-bit big-endian length
// followed by the bytes. Every wait for the peer is bounded by a time-out, so a server that stalls ends
// the call with an error instead of blocking the program for ever.
#pragma once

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

 private:
  // Waits until the socket is ready for Events; raises on time-out.
  void Wait(short Events, bool Reading);
  int FSocket;
  int FTimeoutMs;
  int FMaxPduLength = 0;
  int FLastError = 0;
};
