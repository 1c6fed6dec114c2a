#pragma once

// The CLIPBOARD selection of one connection to an X server, for TX11Display (X11Display.h), which owns one
// and hands it the events it takes. As the owner it answers TARGETS, TIMESTAMP and the forms it offers,
// sends answers larger than one request in pieces (INCR) and refuses every other form; as a requestor it
// asks the owner and waits until a deadline, reading answers in pieces within a size bound, and takes an
// answer only for the request it answers; what the owner still writes for a request given up is deleted as it
// comes, in a few properties of its own.
//
// Xlib's own header: included by the backend's files only.

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "X11Display.h"

namespace kestra::x11 {

class TX11Selection {
 public:
  explicit TX11Selection(Display* Dpy);
  ~TX11Selection();
  TX11Selection(const TX11Selection&) = delete;
  TX11Selection& operator=(const TX11Selection&) = delete;

  bool Own(std::vector<TSelectionOffer> Offers);
  bool Owns();
  // Stamp is the time of the user's action that asks (a key press), CurrentTime for none: then the
  // server's time now.
  std::vector<std::string> Targets(TSelectionDeadline Deadline, Time Stamp);
  TSelectionData Read(const std::string& Target, size_t MaxBytes, TSelectionDeadline Deadline, Time Stamp);

  // Takes an event of the selection (a request for what we own, the loss of it, the progress of a transfer
  // in pieces, a late answer); false for any other event, which stays the caller's.
  bool Handle(const XEvent& Event);

 private:
  using TClock = std::chrono::steady_clock;
  struct TOffer {
    Atom Target = None;
    std::function<std::vector<uint8_t>()> Make;
    std::shared_ptr<const std::vector<uint8_t>> Bytes;  // made on the first request
  };
  // An answer going to a requestor in pieces: each piece is written when the requestor has deleted the
  // previous one; an empty piece ends it.
  struct TTransfer {
    Window Requestor = None;
    Atom Property = None;
    Atom Type = None;
    std::shared_ptr<const std::vector<uint8_t>> Bytes;
    size_t Sent = 0;
    bool Done = false;
    TClock::time_point Last;
  };
  enum class TPropertyRead { Read, Missing, TooLarge };
  // A request given up whose owner may still write into its property: its answer (whole, the start of one
  // in pieces, or a refusal) has not come, or its pieces have not ended.
  struct TGivenUp {
    Atom Property = None;
    Atom Target = None;
    Time Stamp = CurrentTime;
    bool InPieces = false;
  };

  bool Concerns(const XEvent& Event) const;
  static Bool Selects(Display* Dpy, XEvent* Event, XPointer Self);
  // Waits until an event of the selection that Match takes arrives (true, in Out) or Deadline passes; the
  // selection's other events are handled meanwhile, every other event stays queued.
  bool WaitFor(const std::function<bool(const XEvent&)>& Match, XEvent& Out, TClock::time_point Deadline);
  // CurrentTime when the server does not tell it by Deadline.
  Time ServerTime(TClock::time_point Deadline);

  void Answer(const XSelectionRequestEvent& Request);
  bool Provide(Window Requestor, Atom Property, Atom Target);
  void SendPiece(TTransfer& Transfer);
  void EndTransfers();
  void Lost();

  // Asks the owner for Target and reads its answer: each part within kSelectionAnswerMs, all by Deadline.
  TSelectionData ReadAs(Atom Target, size_t MaxBytes, TSelectionDeadline Deadline, Time Stamp, Atom& Type,
                        int& Format);
  // Reads our Property (deleting it) into Bytes, each item of format 16 or 32 as 2 or 4 bytes; TooLarge
  // (and the property left as it is) when it holds more than MaxBytes.
  TPropertyRead ReadProperty(Atom Property, size_t MaxBytes, Atom& Type, int& Format,
                             std::vector<uint8_t>& Bytes);
  // The time a request goes out with: Stamp (or the server's time now), but after that of every request
  // given up, so that a late refusal, which only its time tells apart, is never taken for a later one.
  Time RequestTime(Time Stamp, TClock::time_point Deadline);
  // A property of FRequestor for the answer to one request: no owner can still write into it. When every one
  // is held by a request given up, FRequestor is replaced by a new window, and what their owners still write
  // goes nowhere.
  Atom FreeProperty();
  void NewRequestor();
  // The request for Target into Property, stamped Stamp, is given up (InPieces: during its transfer in
  // pieces): its property is held until the owner has finished writing into it.
  void GiveUp(Atom Property, Atom Target, Time Stamp, bool InPieces);
  // What the owner of a request given up writes, or its answer: deleted, the property free again once the
  // owner has finished.
  void Late(const XSelectionEvent& Answer);
  void LatePiece(Atom Property);
  // Deletes what the owner of Held wrote (which asks for its next piece); true when that ends its transfer in
  // pieces (an empty piece).
  bool DropPiece(const TGivenUp& Held);
  void Release(Atom Property);

  Display* FDpy;
  // FWindow owns the selection and tells the server's time; owners write their answers into properties of
  // FRequestor. Both are unmapped windows of ours.
  Window FWindow = None, FRequestor = None;
  Atom FClipboard = None, FTargets = None, FTimestamp = None, FIncr = None, FTimeProperty = None;
  // The properties that owners write their answers into (kSelectionProperties, named once): those free for
  // a request, and those held by requests given up.
  std::vector<Atom> FProperties, FFreeProperties;
  std::vector<TGivenUp> FGivenUp;
  Time FGivenUpTime = CurrentTime;  // that of the last request given up
  bool FOwned = false;
  Time FOwnTime = CurrentTime;
  std::vector<TOffer> FOffers;
  std::vector<TTransfer> FTransfers;
  size_t FPiece = 0;  // bytes of one piece; larger answers go in pieces
};

}  // namespace kestra::x11
