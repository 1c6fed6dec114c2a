// Fuzz target: the input as what a study server sends on an association, one PDU after another, each read
// by the reader of its type byte: A-ASSOCIATE-AC (02H), A-ASSOCIATE-RJ (03H), A-ABORT (07H) and the file
// PDU (44H), whose transport streams are framed as a 32-bit big-endian length and the bytes. Any other type
// byte ends the input.
//
// Properties: nothing crashes, leaks or raises anything but Exception; no read passes the input (the
// transport reads the fuzzer's own buffer, so AddressSanitizer sees any over-read); an acknowledgement that
// reads has a transfer-syntax UID for every context and describes itself; a user information item that reads
// writes exactly GetLength bytes.
#include <cstdint>
#include <cstring>
#include <string>

#include "DCM_Pdu.h"
#include "FuzzSupport.h"

namespace {

using kestra::fuzz::Fail;

class TInputTransport : public TDicomTransport {
 public:
  TInputTransport(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {}
  size_t Left() const { return FSize - FPosition; }

  void SetMaxPduLength(int) override {}
  void Flush() override {}
  void Read(void* Buffer, int64_t Count) override {
    if (Count < 0 || static_cast<uint64_t>(Count) > Left()) throw EReadError("end of input");
    if (Count > 0) std::memcpy(Buffer, FData + FPosition, static_cast<size_t>(Count));
    FPosition += static_cast<size_t>(Count);
  }
  void Write(const void*, int64_t Count) override { Written += Count; }
  void WriteStream(TStream*) override {}
  void ReadStream(TStream* Stream) override {
    const uint32_t n = PduReadLong(*this);
    if (n > Left()) throw EReadError("stream past the end of input");
    if (n > 0) Stream->WriteBuffer(FData + FPosition, n);
    FPosition += n;
  }
  void WriteString(const std::string&) override {}

  int64_t Written = 0;

 private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPosition = 0;
};

void ReadAcknowledge(TInputTransport& T, uint8_t Type) {
  TAssociateAcknowledgePdu pdu;
  pdu.Read(T, Type);
  if (pdu.UserInfo) {
    TInputTransport counter(nullptr, 0);
    pdu.UserInfo->Write(counter);
    if (counter.Written != pdu.UserInfo->GetLength()) Fail("user information written with another length");
  }
  std::unique_ptr<TAcknowledge> ack = pdu.GetAcknowledge();
  if (!ack) Fail("no acknowledgement built");
  for (int i = 0; i < ack->GetContextCount(); ++i)
    if (ack->GetTransferSyntax(i).UID.empty()) Fail("context without a transfer-syntax UID");
  std::string text;
  ack->GetDescription(text);
}

void ReadFile(TInputTransport& T, uint8_t Type) {
  TAssociateFilePdu pdu;
  pdu.Read(T, Type);
  for (int i = 1; i < pdu.GetReceivedCount() && T.Left() > 0; ++i) {
    TMemoryStream stream;
    pdu.ReadToStream(T, &stream);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  DicomUIDTable();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TInputTransport t(Data, Size);
  try {
    while (t.Left() > 0) {
      const uint8_t type = PduReadByte(t);
      std::string text;
      if (type == pduAssociateAcknowledge) {
        ReadAcknowledge(t, type);
      } else if (type == pduAssociateReject) {
        TAssociateRejectPdu pdu;
        pdu.Read(t, type);
        pdu.GetReject()->GetDescription(text);
      } else if (type == pduAbort) {
        TAbortPdu pdu;
        pdu.Read(t, type);
        pdu.GetAbort()->GetDescription(text);
      } else if (type == pduAssociateFile) {
        ReadFile(t, type);
      } else {
        break;
      }
    }
  } catch (const Exception&) {
  }
  return 0;
}
