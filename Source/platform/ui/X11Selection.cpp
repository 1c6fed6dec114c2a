#include "X11Selection.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace kestra::x11 {

namespace {

// Server times are 32-bit milliseconds that wrap: At is not before Since when the difference is not negative.
bool NotBefore(Time At, Time Since) {
  return int32_t(uint32_t(At) - uint32_t(Since)) >= 0;
}

// Appends Count items that Xlib hands as TItem (short, long) as TOut (2 or 4 bytes each).
template <typename TItem, typename TOut>
void AppendItems(std::vector<uint8_t>& Bytes, const unsigned char* Data, unsigned long Count) {
  const auto* items = reinterpret_cast<const TItem*>(Data);
  for (unsigned long i = 0; i < Count; ++i) {
    const auto item = TOut(items[i]);
    const auto* b = reinterpret_cast<const uint8_t*>(&item);
    Bytes.insert(Bytes.end(), b, b + sizeof item);
  }
}

// An unmapped window whose property changes are reported: they carry the server's time and the pieces of a
// transfer.
Window PropertyWindow(Display* Dpy) {
  XSetWindowAttributes attrs{};
  attrs.event_mask = PropertyChangeMask;
  return XCreateWindow(Dpy, DefaultRootWindow(Dpy), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                       CopyFromParent, CWEventMask, &attrs);
}

}  // namespace

TX11Selection::TX11Selection(Display* Dpy) : FDpy(Dpy) {
  std::vector<std::string> names = {"CLIPBOARD", "TARGETS", "TIMESTAMP", "INCR", "KESTRA_SERVER_TIME"};
  for (int i = 1; i <= kSelectionProperties; ++i) names.push_back("KESTRA_SELECTION_" + std::to_string(i));
  std::vector<char*> pointers;
  for (std::string& n : names) pointers.push_back(n.data());
  std::vector<Atom> atoms(names.size());
  XInternAtoms(FDpy, pointers.data(), int(pointers.size()), False, atoms.data());
  FClipboard = atoms[0];
  FTargets = atoms[1];
  FTimestamp = atoms[2];
  FIncr = atoms[3];
  FTimeProperty = atoms[4];
  FProperties.assign(atoms.begin() + 5, atoms.end());
  // Taken from the back: the first one first.
  FFreeProperties.assign(FProperties.rbegin(), FProperties.rend());
  FWindow = PropertyWindow(FDpy);
  FRequestor = PropertyWindow(FDpy);
  // A piece is what one request carries, less its header, and at most 256 KiB.
  long maxRequest = XExtendedMaxRequestSize(FDpy);
  if (maxRequest == 0) maxRequest = XMaxRequestSize(FDpy);
  FPiece = std::min<size_t>(256 * 1024, size_t(maxRequest) * 4 - 1024);
}

TX11Selection::~TX11Selection() {
  for (TTransfer& t : FTransfers) t.Done = true;
  EndTransfers();
  XDestroyWindow(FDpy, FRequestor);
  XDestroyWindow(FDpy, FWindow);
  XFlush(FDpy);
}

bool TX11Selection::Concerns(const XEvent& E) const {
  switch (E.type) {
    case SelectionRequest:
      return E.xselectionrequest.owner == FWindow;
    case SelectionClear:
      return E.xselectionclear.window == FWindow;
    case SelectionNotify:
      return E.xselection.requestor == FRequestor;
    case PropertyNotify:
      if (E.xproperty.window == FWindow || E.xproperty.window == FRequestor) return true;
      for (const TTransfer& t : FTransfers)
        if (t.Requestor == E.xproperty.window) return true;
      return false;
    default:
      return false;
  }
}

Bool TX11Selection::Selects(Display*, XEvent* Event, XPointer Self) {
  return reinterpret_cast<const TX11Selection*>(Self)->Concerns(*Event) ? True : False;
}

bool TX11Selection::WaitFor(const std::function<bool(const XEvent&)>& Match, XEvent& Out,
                            TClock::time_point Deadline) {
  while (true) {
    XEvent e;
    while (XCheckIfEvent(FDpy, &e, &TX11Selection::Selects, reinterpret_cast<XPointer>(this))) {
      if (Match(e)) {
        Out = e;
        return true;
      }
      Handle(e);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
    if (left <= 0) return false;
    pollfd fd{ConnectionNumber(FDpy), POLLIN, 0};
    poll(&fd, 1, int(std::min<long long>(left, 1000)));
  }
}

Time TX11Selection::ServerTime(TClock::time_point Deadline) {
  // Appending nothing to a property of our window makes the server report the change with its time.
  const unsigned char none = 0;
  XChangeProperty(FDpy, FWindow, FTimeProperty, XA_STRING, 8, PropModeAppend, &none, 0);
  XEvent e;
  const bool reported = WaitFor(
      [&](const XEvent& E) {
        return E.type == PropertyNotify && E.xproperty.window == FWindow && E.xproperty.atom == FTimeProperty;
      },
      e, Deadline);
  return reported ? e.xproperty.time : CurrentTime;
}

bool TX11Selection::Own(std::vector<TSelectionOffer> Offers) {
  std::vector<TOffer> offers;
  for (TSelectionOffer& o : Offers)
    offers.push_back(TOffer{XInternAtom(FDpy, o.Target.c_str(), False), std::move(o.Make), nullptr});
  const Time time = ServerTime(TClock::now() + std::chrono::milliseconds(kSelectionAnswerMs));
  XSetSelectionOwner(FDpy, FClipboard, FWindow, time);
  FOwned = XGetSelectionOwner(FDpy, FClipboard) == FWindow;
  FOwnTime = time;
  FOffers = FOwned ? std::move(offers) : std::vector<TOffer>{};
  return FOwned;
}

void TX11Selection::Lost() {
  FOwned = false;
  FOffers.clear();
}

bool TX11Selection::Owns() {
  if (FOwned && XGetSelectionOwner(FDpy, FClipboard) != FWindow) Lost();
  return FOwned;
}

bool TX11Selection::Handle(const XEvent& E) {
  if (!Concerns(E)) return false;
  switch (E.type) {
    case SelectionRequest:
      Answer(E.xselectionrequest);
      break;
    case SelectionClear:
      // A clear that an earlier owner change left queued does not end the ownership we have taken since.
      if (E.xselectionclear.selection == FClipboard && FOwned &&
          XGetSelectionOwner(FDpy, FClipboard) != FWindow)
        Lost();
      break;
    case PropertyNotify:
      for (TTransfer& t : FTransfers)
        if (t.Requestor == E.xproperty.window && t.Property == E.xproperty.atom &&
            E.xproperty.state == PropertyDelete && !t.Done)
          SendPiece(t);
      if (E.xproperty.window == FRequestor && E.xproperty.state == PropertyNewValue)
        LatePiece(E.xproperty.atom);
      break;
    case SelectionNotify:
      Late(E.xselection);
      break;
    default:
      break;
  }
  EndTransfers();
  return true;
}

void TX11Selection::Answer(const XSelectionRequestEvent& Request) {
  XEvent reply{};
  XSelectionEvent& r = reply.xselection;
  r.type = SelectionNotify;
  r.display = FDpy;
  r.requestor = Request.requestor;
  r.selection = Request.selection;
  r.target = Request.target;
  r.time = Request.time;
  r.property = None;
  // A requestor that names no property is an old one: the answer goes into the property named as the form.
  const Atom property = Request.property != None ? Request.property : Request.target;
  // A request made before we took the selection is for an earlier owner.
  const bool ours =
      FOwned && Request.selection == FClipboard &&
      (Request.time == CurrentTime || FOwnTime == CurrentTime || NotBefore(Request.time, FOwnTime));
  if (ours && Provide(Request.requestor, property, Request.target)) r.property = property;
  XSendEvent(FDpy, Request.requestor, False, NoEventMask, &reply);
  XFlush(FDpy);
}

bool TX11Selection::Provide(Window Requestor, Atom Property, Atom Target) {
  if (Target == FTargets) {
    std::vector<Atom> list = {FTargets, FTimestamp};
    for (const TOffer& o : FOffers) list.push_back(o.Target);
    XChangeProperty(FDpy, Requestor, Property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
    return true;
  }
  if (Target == FTimestamp) {
    const long time = long(FOwnTime);
    XChangeProperty(FDpy, Requestor, Property, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&time), 1);
    return true;
  }
  auto offer =
      std::find_if(FOffers.begin(), FOffers.end(), [&](const TOffer& o) { return o.Target == Target; });
  if (offer == FOffers.end()) return false;
  if (!offer->Bytes) {
    try {
      offer->Bytes = std::make_shared<const std::vector<uint8_t>>(offer->Make());
    } catch (...) {
      return false;  // the form could not be made (memory): refused like one we do not offer
    }
  }
  const auto& bytes = offer->Bytes;
  if (bytes->size() <= FPiece) {
    XChangeProperty(FDpy, Requestor, Property, Target, 8, PropModeReplace, bytes->data(), int(bytes->size()));
    return true;
  }
  // In pieces: the property first holds INCR with the size; each deletion of it by the requestor asks for the
  // next piece. A request again into the same property starts over.
  std::erase_if(FTransfers,
                [&](const TTransfer& t) { return t.Requestor == Requestor && t.Property == Property; });
  // Our own windows keep the events they have.
  if (Requestor != FRequestor) XSelectInput(FDpy, Requestor, PropertyChangeMask);
  const long size = long(std::min<size_t>(bytes->size(), 0x7FFFFFFF));
  XChangeProperty(FDpy, Requestor, Property, FIncr, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&size), 1);
  FTransfers.push_back(TTransfer{Requestor, Property, Target, bytes, 0, false, TClock::now()});
  return true;
}

void TX11Selection::SendPiece(TTransfer& T) {
  const size_t n = std::min(FPiece, T.Bytes->size() - T.Sent);
  XChangeProperty(FDpy, T.Requestor, T.Property, T.Type, 8, PropModeReplace, T.Bytes->data() + T.Sent,
                  int(n));
  T.Sent += n;
  T.Last = TClock::now();
  T.Done = n == 0;
  XFlush(FDpy);
}

void TX11Selection::EndTransfers() {
  // Finished transfers, and those whose requestor has stopped taking pieces (it ended, or gave up).
  const auto stale = TClock::now() - std::chrono::milliseconds(kSelectionTransferMs);
  bool ended = false;
  for (TTransfer& t : FTransfers)
    if (t.Done || t.Last < stale) {
      t.Done = true;
      ended = true;
    }
  if (!ended) return;
  std::vector<Window> released;
  for (const TTransfer& t : FTransfers)
    if (t.Done && t.Requestor != FRequestor) released.push_back(t.Requestor);
  std::erase_if(FTransfers, [](const TTransfer& t) { return t.Done; });
  for (Window w : released)
    if (std::none_of(FTransfers.begin(), FTransfers.end(),
                     [&](const TTransfer& t) { return t.Requestor == w; }))
      XSelectInput(FDpy, w, NoEventMask);
}

TX11Selection::TPropertyRead TX11Selection::ReadProperty(Atom Property, size_t MaxBytes, Atom& Type,
                                                         int& Format, std::vector<uint8_t>& Bytes) {
  unsigned char* data = nullptr;
  unsigned long items = 0, after = 0;
  // The size first, then the whole property, deleted as it is read.
  if (XGetWindowProperty(FDpy, FRequestor, Property, 0, 0, False, AnyPropertyType, &Type, &Format, &items,
                         &after, &data) != Success)
    return TPropertyRead::Missing;
  if (data != nullptr) XFree(data);
  if (Type == None) return TPropertyRead::Missing;
  if (after > MaxBytes) return TPropertyRead::TooLarge;
  data = nullptr;
  if (XGetWindowProperty(FDpy, FRequestor, Property, 0, long((after + 3) / 4), True, AnyPropertyType, &Type,
                         &Format, &items, &after, &data) != Success)
    return TPropertyRead::Missing;
  Bytes.clear();
  if (data != nullptr) {
    // Xlib hands items of format 16 as shorts and of format 32 as longs.
    if (Format == 8) {
      Bytes.assign(data, data + items);
    } else if (Format == 16) {
      AppendItems<short, uint16_t>(Bytes, data, items);
    } else if (Format == 32) {
      AppendItems<long, uint32_t>(Bytes, data, items);
    }
    XFree(data);
  }
  return TPropertyRead::Read;
}

Atom TX11Selection::FreeProperty() {
  if (FFreeProperties.empty()) NewRequestor();
  const Atom property = FFreeProperties.back();
  FFreeProperties.pop_back();
  return property;
}

void TX11Selection::NewRequestor() {
  // Made before the old one goes, so that it cannot have the old one's id.
  const Window old = FRequestor;
  FRequestor = PropertyWindow(FDpy);
  XDestroyWindow(FDpy, old);
  // Answers of ours to it go nowhere either.
  std::erase_if(FTransfers, [&](const TTransfer& t) { return t.Requestor == old; });
  FGivenUp.clear();
  FFreeProperties.assign(FProperties.rbegin(), FProperties.rend());
}

void TX11Selection::GiveUp(Atom Property, Atom Target, Time Stamp, bool InPieces) {
  FGivenUp.push_back(TGivenUp{Property, Target, Stamp, InPieces});
  FGivenUpTime = Stamp;
  // A piece may be there already, its new value reported before: it is deleted now.
  if (InPieces) LatePiece(Property);
}

void TX11Selection::Release(Atom Property) {
  std::erase_if(FGivenUp, [&](const TGivenUp& g) { return g.Property == Property; });
  FFreeProperties.push_back(Property);
}

bool TX11Selection::DropPiece(const TGivenUp& Held) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  // Its size alone, deleting it when it is empty (the server deletes a property read to its end).
  if (XGetWindowProperty(FDpy, FRequestor, Held.Property, 0, 0, True, AnyPropertyType, &type, &format, &items,
                         &after, &data) != Success)
    return false;
  if (data != nullptr) XFree(data);
  if (type == None) return false;
  if (after == 0) return true;
  XDeleteProperty(FDpy, FRequestor, Held.Property);
  XFlush(FDpy);
  return false;
}

void TX11Selection::LatePiece(Atom Property) {
  auto held = std::find_if(FGivenUp.begin(), FGivenUp.end(),
                           [&](const TGivenUp& g) { return g.Property == Property && g.InPieces; });
  if (held != FGivenUp.end() && DropPiece(*held)) Release(Property);
}

Time TX11Selection::RequestTime(Time Stamp, TClock::time_point Deadline) {
  Time time = Stamp != CurrentTime ? Stamp : ServerTime(Deadline);
  if (time == CurrentTime || FGivenUpTime == CurrentTime || !NotBefore(FGivenUpTime, time)) return time;
  // The millisecond after it, in the server's 32 bits that wrap, skipping CurrentTime (0).
  const uint32_t next = uint32_t(FGivenUpTime) + 1;
  return next != 0 ? next : 1;
}

void TX11Selection::Late(const XSelectionEvent& Answer) {
  if (Answer.selection != FClipboard) return;
  // A refusal names no property: only the time it echoes tells which request it answers.
  auto held = std::find_if(FGivenUp.begin(), FGivenUp.end(), [&](const TGivenUp& g) {
    return !g.InPieces && (Answer.property != None ? g.Property == Answer.property
                                                   : g.Target == Answer.target && g.Stamp == Answer.time);
  });
  if (held == FGivenUp.end()) return;
  if (Answer.property == None) {
    Release(held->Property);
    return;
  }
  // The answer is written: deleting it ends a whole one, and asks for the first piece of one in pieces.
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(FDpy, FRequestor, held->Property, 0, 0, False, AnyPropertyType, &type, &format,
                         &items, &after, &data) != Success)
    return;
  if (data != nullptr) XFree(data);
  XDeleteProperty(FDpy, FRequestor, held->Property);
  XFlush(FDpy);
  if (type == FIncr)
    held->InPieces = true;
  else
    Release(held->Property);
}

TSelectionData TX11Selection::ReadAs(Atom Target, size_t MaxBytes, TSelectionDeadline Deadline, Time Stamp,
                                     Atom& Type, int& Format) {
  TSelectionData out;
  if (XGetSelectionOwner(FDpy, FClipboard) == None) return out;
  const auto answer = [&] {
    return std::min(Deadline, TClock::now() + std::chrono::milliseconds(kSelectionAnswerMs));
  };
  out.Outcome = TSelectionData::sdFailed;
  // Without a time there is nothing to tell this request's answer from a late one by: the time is up.
  const Time time = RequestTime(Stamp, answer());
  if (time == CurrentTime) return out;
  const Atom property = FreeProperty();
  XDeleteProperty(FDpy, FRequestor, property);
  XConvertSelection(FDpy, FClipboard, Target, property, FRequestor, time);
  // Given up before the answer, or during its transfer in pieces: what the owner still writes is deleted as
  // it comes.
  const auto givenUp = [&](bool InPieces) {
    GiveUp(property, Target, time, InPieces);
    return out;
  };
  const auto done = [&] {
    FFreeProperties.push_back(property);
    return out;
  };
  // An answer names the property of this request alone (which no earlier request given up can write); a
  // refusal names none, and only the time it echoes tells it from a late one. An answer that does not echo
  // the time (some owners send CurrentTime) is taken by its property all the same.
  XEvent e;
  if (!WaitFor(
          [&](const XEvent& E) {
            return E.type == SelectionNotify && E.xselection.selection == FClipboard &&
                   E.xselection.target == Target &&
                   (E.xselection.property == property ||
                    (E.xselection.property == None && E.xselection.time == time));
          },
          e, answer()))
    return givenUp(false);
  if (e.xselection.property == None) {
    out.Outcome = TSelectionData::sdRefused;
    return done();
  }
  std::vector<uint8_t> bytes;
  const TPropertyRead first = ReadProperty(property, MaxBytes, Type, Format, bytes);
  // Told of an answer that is not there: held (until the window is replaced), as the owner may write it yet.
  if (first == TPropertyRead::Missing) return givenUp(false);
  if (first == TPropertyRead::TooLarge) {
    XDeleteProperty(FDpy, FRequestor, property);
    return done();
  }
  if (Type != FIncr) {
    out.Outcome = TSelectionData::sdRead;
    out.Bytes = std::move(bytes);
    return done();
  }
  // In pieces. The INCR property holds a lower bound of the size; each piece is read (and deleted, which
  // asks for the next) as it is written, until an empty one.
  uint32_t lowerBound = 0;
  if (bytes.size() >= 4) std::memcpy(&lowerBound, bytes.data(), 4);
  if (lowerBound > MaxBytes) return givenUp(true);
  while (true) {
    if (!WaitFor(
            [&](const XEvent& E) {
              return E.type == PropertyNotify && E.xproperty.window == FRequestor &&
                     E.xproperty.atom == property && E.xproperty.state == PropertyNewValue;
            },
            e, answer()))
      return givenUp(true);
    Atom type = None;
    int format = 0;
    std::vector<uint8_t> piece;
    const TPropertyRead read = ReadProperty(property, MaxBytes - out.Bytes.size(), type, format, piece);
    if (read == TPropertyRead::Missing) continue;
    if (read == TPropertyRead::TooLarge) return givenUp(true);
    if (piece.empty()) break;
    out.Bytes.insert(out.Bytes.end(), piece.begin(), piece.end());
    Type = type;
    Format = format;
  }
  out.Outcome = TSelectionData::sdRead;
  return done();
}

TSelectionData TX11Selection::Read(const std::string& Target, size_t MaxBytes, TSelectionDeadline Deadline,
                                   Time Stamp) {
  Atom type = None;
  int format = 0;
  TSelectionData d =
      ReadAs(XInternAtom(FDpy, Target.c_str(), False), MaxBytes, Deadline, Stamp, type, format);
  if (d.Outcome == TSelectionData::sdRead && type != None) {
    if (char* name = XGetAtomName(FDpy, type)) {
      d.Type = name;
      XFree(name);
    }
  }
  return d;
}

std::vector<std::string> TX11Selection::Targets(TSelectionDeadline Deadline, Time Stamp) {
  Atom type = None;
  int format = 0;
  const TSelectionData d = ReadAs(FTargets, 64 * 1024, Deadline, Stamp, type, format);
  std::vector<std::string> out;
  if (d.Outcome != TSelectionData::sdRead || format != 32 || d.Bytes.empty()) return out;
  std::vector<Atom> atoms(d.Bytes.size() / 4);
  for (size_t i = 0; i < atoms.size(); ++i) {
    uint32_t a = 0;
    std::memcpy(&a, d.Bytes.data() + 4 * i, 4);
    atoms[i] = a;
  }
  std::vector<char*> names(atoms.size(), nullptr);
  // An atom the server does not know leaves its name unset (the error is only recorded).
  XGetAtomNames(FDpy, atoms.data(), int(atoms.size()), names.data());
  for (char* n : names)
    if (n != nullptr) {
      out.emplace_back(n);
      XFree(n);
    }
  return out;
}

}  // namespace kestra::x11
