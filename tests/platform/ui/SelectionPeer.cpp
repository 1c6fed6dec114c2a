/*
 * Acts as a second X client that owns or reads the CLIPBOARD selection for tests, on its own
 * display connection and thread. TSelectionPeer forwards to TImpl, whose public calls hand tasks
 * to the peer's thread through Post or Call. That thread's Run loop runs the tasks, handles X
 * events and writes pieces of answers sent with INCR. Own sets what is offered and how requests
 * are answered: whole, in pieces, dripping, held until Release, or never. Read asks the current
 * owner and gathers a piece-by-piece answer. Request counts are atomic, the requestor and property
 * sets are guarded by FLock, and every other member is touched only by the peer's thread.
 */
#include "SelectionPeer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace kestra::testing {

namespace {

// The peer's connection lives in a thread of its own beside the program's.
const bool gThreads = XInitThreads() != 0;

}  // namespace

struct TSelectionPeer::TImpl {
  // Opens a connection of its own and an unmapped 1x1 window. PropertyChangeMask lets the peer see
  // changes to its own properties: time stamps and pieces it reads. XSync makes the window and
  // atoms exist before the thread that uses them starts.
  TImpl() {
    FDpy = XOpenDisplay(nullptr);
    if (FDpy == nullptr) throw std::runtime_error("the peer cannot open the display");
    FWindow = XCreateSimpleWindow(FDpy, DefaultRootWindow(FDpy), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(FDpy, FWindow, PropertyChangeMask);
    FClipboard = XInternAtom(FDpy, "CLIPBOARD", False);
    FTargets = XInternAtom(FDpy, "TARGETS", False);
    FIncr = XInternAtom(FDpy, "INCR", False);
    FProperty = XInternAtom(FDpy, "PEER_SELECTION", False);
    FTimeProperty = XInternAtom(FDpy, "PEER_TIME", False);
    XSync(FDpy, False);
    FThread = std::thread([this] { Run(); });
  }
  ~TImpl() {
    // The thread must be stopped and joined before the display it uses is closed; Run sees FStop
    // within about one 10 ms poll after its current tasks.
    FStop = true;
    FThread.join();
    XDestroyWindow(FDpy, FWindow);
    XCloseDisplay(FDpy);
  }

  // Takes the clipboard offering Forms (and TARGETS); returns once the server has made the peer its owner.
  // HintedSize, when set, is the size an answer in pieces announces instead of its own.
  void Own(std::vector<TOffer> Forms, TAnswer Answer, size_t Piece, size_t HintedSize, int DripMs) {
    // Resets transfers, held requests and the recorded requestors and properties, so counts refer
    // to this ownership only. The final XSync means the server has processed the ownership change
    // before Own returns.
    Call([&, this] {
      FOffers = std::move(Forms);
      FAnswer = Answer;
      FPiece = Piece;
      FHintedSize = HintedSize;
      FDrip = std::chrono::milliseconds(DripMs);
      FTransfers.clear();
      FHeld.clear();
      {
        std::lock_guard lock(FLock);
        FRequestors.clear();
        FProperties.clear();
      }
      XSetSelectionOwner(FDpy, FClipboard, FWindow, CurrentTime);
      XSync(FDpy, False);
    });
  }

  // Asks the clipboard's owner for Target and reads its answer (waiting at most 15 s for each part).
  std::future<TRead> Read(const std::string& Target, Time Stamp) {
    // The promise sits in a shared_ptr because std::function needs a copyable task and a promise
    // cannot be copied. Post, not Call, lets the test thread do other work, such as answering as
    // owner, while the read is under way.
    auto done = std::make_shared<std::promise<TRead>>();
    std::future<TRead> result = done->get_future();
    Post([this, Target, Stamp, done] { done->set_value(ReadNow(Target, Stamp)); });
    return result;
  }

  // Appending nothing to a property of the peer's window makes the server report the change with its time.
  Time ServerTime() {
    // Stays CurrentTime if no PropertyNotify arrives within WaitFor's 15 s.
    Time time = CurrentTime;
    Call([&, this] {
      const unsigned char none = 0;
      XChangeProperty(FDpy, FWindow, FTimeProperty, XA_STRING, 8, PropModeAppend, &none, 0);
      XEvent e;
      if (WaitFor(
              [&](const XEvent& E) {
                return E.type == PropertyNotify && E.xproperty.window == FWindow &&
                       E.xproperty.atom == FTimeProperty;
              },
              e))
        time = e.xproperty.time;
    });
    return time;
  }

  // How many requests the peer has had as the clipboard's owner, and the time stamp of the last one.
  int Requests() const { return FRequests; }
  // FRequests and FLastRequestTime are atomics written by the peer's thread, so they are read here
  // without a Call.
  Time LastRequestTime() const { return FLastRequestTime; }

  // Writes the held answers and the pieces asked for at once; answers how many.
  int Release() {
    // Held requests are answered now. Transfers whose next piece was asked for get their Due reset
    // to the epoch, so SendDuePieces writes them at once regardless of the drip delay. Both count
    // toward the result.
    int written = 0;
    Call([&, this] {
      std::vector<XSelectionRequestEvent> held;
      held.swap(FHeld);
      for (const XSelectionRequestEvent& r : held) Answer(r);
      written = int(held.size());
      for (TTransfer& t : FTransfers)
        if (t.Asked) {
          t.Due = {};
          ++written;
        }
      SendDuePieces();
      XSync(FDpy, False);
    });
    return written;
  }

  // The hook runs on the peer's thread: after a whole answer is written, before its
  // SelectionNotify goes out, or when the first piece of a non-TARGETS transfer is asked for.
  void OnAnswer(std::function<void()> Hook) {
    Call([&, this] { FHook = std::move(Hook); });
  }

  void EchoRequestTime(bool Echo) {
    // With Echo, the SelectionNotify carries the request's time; otherwise it carries CurrentTime.
    Call([&, this] { FEcho = Echo; });
  }

  std::set<unsigned long> Requestors() {
    // Returns a copy taken under FLock, since Handle inserts from the peer's thread.
    std::lock_guard lock(FLock);
    return FRequestors;
  }
  std::set<std::string> Properties() {
    std::lock_guard lock(FLock);
    return FProperties;
  }

  std::vector<std::string> PropertiesOf(Window W) {
    std::vector<std::string> names;
    Call([&, this] {
      // count stays 0 and atoms null when the list cannot be read, which gives an empty result.
      int count = 0;
      // A window that is gone is an error, which the program's handler records.
      Atom* atoms = XListProperties(FDpy, W, &count);
      for (int i = 0; i < count; ++i) names.push_back(AtomName(atoms[i]));
      if (atoms != nullptr) XFree(atoms);
    });
    return names;
  }

  int Transfers() {
    int count = 0;
    // Counts transfers in pieces whose empty closing piece has not yet been written.
    Call([&, this] { count = int(FTransfers.size()); });
    return count;
  }

  Atom NewAtom() {
    Atom atom = None;
    Call([&, this] {
      // The window id and a counter make each name new for this peer; the counter is incremented
      // first, so the first atom ends in _1.
      const std::string name = "PEER_" + std::to_string(FWindow) + "_" + std::to_string(++FNewAtoms);
      atom = XInternAtom(FDpy, name.c_str(), False);
    });
    return atom;
  }

  std::string AtomName(Atom A) {
    // Called directly on FDpy with no Call, so only code already on the peer's thread uses it; an
    // unknown atom gives an empty string.
    char* name = XGetAtomName(FDpy, A);
    std::string out = name != nullptr ? name : "";
    if (name != nullptr) XFree(name);
    return out;
  }

  // An answer in pieces. Items holds the answer as Xlib takes it: bytes for format 8, longs for format 32.
  struct TTransfer {
    // Set to None once the empty piece is written, which marks the transfer for removal.
    Window Requestor;
    Atom Property, Type;
    int Format = 8;
    std::string Items;
    size_t Sent = 0;                                 // bytes of Items
    std::chrono::steady_clock::time_point Due = {};  // a piece is asked for: when to write it
    // Set when the requestor deletes the property, its request for the next piece.
    bool Asked = false;
    bool Hooked = false;  // the hook runs when the first piece is asked for
  };

  void Post(std::function<void()> Task) {
    // Tasks run at the top of the next Run round. A task that is inside WaitFor, such as a Read,
    // does not run queued tasks, so later tasks wait for it to end.
    std::lock_guard lock(FLock);
    FTasks.push_back(std::move(Task));
  }
  // Runs Task in the peer's thread and waits for it.
  void Call(const std::function<void()>& Task) {
    // Capturing by reference works because Call waits until the task has run. Calling Call from
    // the peer's thread would wait on itself and never return.
    std::promise<void> done;
    Post([&] {
      Task();
      done.set_value();
    });
    done.get_future().wait();
  }

  // Each round runs queued tasks, handles every pending event, writes pieces whose time has come,
  // then polls the connection for up to 10 ms. Drip delays are therefore met only to about 10 ms.
  void Run() {
    while (!FStop) {
      std::deque<std::function<void()>> tasks;
      {
        std::lock_guard lock(FLock);
        // Swapping under the lock lets the tasks run without FLock held, so they may Post or take
        // the lock themselves.
        tasks.swap(FTasks);
      }
      for (auto& t : tasks) t();
      while (XPending(FDpy) > 0) {
        XEvent e;
        XNextEvent(FDpy, &e);
        Handle(e);
      }
      SendDuePieces();
      pollfd fd{ConnectionNumber(FDpy), POLLIN, 0};
      poll(&fd, 1, 10);
    }
  }

  void Handle(const XEvent& E) {
    // Every request is recorded. Held mode keeps all but TARGETS for Release. Never records a
    // request but never answers it, so the requestor gets no SelectionNotify.
    if (E.type == SelectionRequest) {
      ++FRequests;
      FLastRequestTime = E.xselectionrequest.time;
      {
        const std::string property = AtomName(E.xselectionrequest.property);
        std::lock_guard lock(FLock);
        FRequestors.insert(E.xselectionrequest.requestor);
        FProperties.insert(property);
      }
      if (FAnswer == TAnswer::Held && E.xselectionrequest.target != FTargets)
        FHeld.push_back(E.xselectionrequest);
      else if (FAnswer != TAnswer::Never)
        Answer(E.xselectionrequest);
    } else if (E.type == PropertyNotify && E.xproperty.state == PropertyDelete) {
      // A deletion of a transfer's property asks for its next piece, due after the drip delay.
      for (TTransfer& t : FTransfers)
        if (t.Requestor == E.xproperty.window && t.Property == E.xproperty.atom) {
          // exchange clears Hooked, so the hook runs once per transfer, at its first asked piece.
          if (std::exchange(t.Hooked, false) && FHook) FHook();
          t.Asked = true;
          t.Due = std::chrono::steady_clock::now() + FDrip;
        }
      SendDuePieces();
    }
  }

  // Writes the pieces asked for whose time has come.
  void SendDuePieces() {
    const auto now = std::chrono::steady_clock::now();
    for (TTransfer& t : FTransfers) {
      if (!t.Asked || t.Due > now) continue;
      t.Asked = false;
      const size_t unit = t.Format == 32 ? sizeof(long) : 1;
      // Turns FPiece, counted in wire bytes, into bytes of Items. For format 32 with an 8-byte
      // long and FPiece 10: 10/4 = 2 items, 16 bytes. The max keeps at least one item; the min
      // stops at what remains, so 0 once everything is sent.
      const size_t n = std::min(std::max(FPiece / (t.Format / 8) * unit, unit), t.Items.size() - t.Sent);
      XChangeProperty(FDpy, t.Requestor, t.Property, t.Type, t.Format, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(t.Items.data() + t.Sent), int(n / unit));
      t.Sent += n;
      // The zero-length property tells the requestor the answer is complete.
      if (n == 0) t.Requestor = None;  // the empty piece ends it
      XFlush(FDpy);
    }
    std::erase_if(FTransfers, [](const TTransfer& t) { return t.Requestor == None; });
  }

  // Starts an answer in pieces: the property holds INCR and the size; each deletion asks for a piece.
  void StartPieces(const XSelectionRequestEvent& R, Atom Type, int Format, std::string Items, size_t Size) {
    // Deletions on the requestor's window reach the peer only after it selects PropertyChangeMask
    // there. The INCR property holds the announced size, FHintedSize when set. The new transfer
    // starts with Asked false, so the first piece waits for the requestor to delete this property.
    XSelectInput(FDpy, R.requestor, PropertyChangeMask);
    const long size = long(FHintedSize != 0 ? FHintedSize : Size);
    XChangeProperty(FDpy, R.requestor, R.property, FIncr, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    TTransfer t{R.requestor, R.property, Type, Format, std::move(Items)};
    // TARGETS transfers never run the hook.
    t.Hooked = R.target != FTargets;
    FTransfers.push_back(std::move(t));
  }

  void Answer(const XSelectionRequestEvent& R) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = R.requestor;
    reply.xselection.selection = R.selection;
    reply.xselection.target = R.target;
    reply.xselection.time = FEcho ? R.time : CurrentTime;
    reply.xselection.property = R.property;
    // TARGETS lists itself first, then every offer marked Listed. When dripping, even this list
    // goes in pieces: format 32 with Items holding raw Atom values, announced as four bytes per
    // atom as on the wire.
    if (R.target == FTargets) {
      std::vector<Atom> atoms = {FTargets};
      for (const TOffer& f : FOffers)
        if (f.Listed) atoms.push_back(XInternAtom(FDpy, f.Target.c_str(), False));
      if (FAnswer == TAnswer::Dripping) {
        StartPieces(R, XA_ATOM, 32,
                    std::string(reinterpret_cast<const char*>(atoms.data()), atoms.size() * sizeof(Atom)),
                    atoms.size() * 4);
      } else {
        XChangeProperty(FDpy, R.requestor, R.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
      }
    } else {
      auto form = std::find_if(FOffers.begin(), FOffers.end(), [&](const TOffer& f) {
        // Offers are matched by interning each Target; an empty Type makes the target's own name
        // the type.
        return XInternAtom(FDpy, f.Target.c_str(), False) == R.target;
      });
      const Atom type =
          form == FOffers.end()
              ? None
              : XInternAtom(FDpy, (form->Type.empty() ? form->Target : form->Type).c_str(), False);
      // An unknown or refused target is answered with property None, which the requestor takes as
      // a refusal.
      if (form == FOffers.end() || form->Refused) {
        reply.xselection.property = None;
      } else if ((FAnswer == TAnswer::InPieces && form->Bytes.size() > FPiece) ||
                 FAnswer == TAnswer::Dripping) {
        StartPieces(R, type, 8, form->Bytes, form->Bytes.size());
      } else {
        XChangeProperty(FDpy, R.requestor, R.property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(form->Bytes.data()), int(form->Bytes.size()));
        // XSync puts the property on the server before the hook runs, and the hook runs before the
        // SelectionNotify is sent.
        if (FHook) {
          XSync(FDpy, False);
          FHook();
        }
      }
    }
    // Each branch ends with the notify, including the start of an answer in pieces.
    XSendEvent(FDpy, R.requestor, False, NoEventMask, &reply);
    XFlush(FDpy);
  }

  // The next event for which Match holds, handling the others as the owner would; false after 15 s.
  bool WaitFor(const std::function<bool(const XEvent&)>& Match, XEvent& Out) {
    // The 15 s limit covers the whole wait. Events that do not match are handled as the owner
    // would, so the peer keeps answering requests, its own among them, while it waits.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
      while (XPending(FDpy) > 0) {
        XNextEvent(FDpy, &Out);
        if (Match(Out)) return true;
        Handle(Out);
      }
      pollfd fd{ConnectionNumber(FDpy), POLLIN, 0};
      poll(&fd, 1, 10);
    }
    return false;
  }

  // The whole property (deleted as it is read), as bytes; the name of its type in Type.
  std::string TakeProperty(std::string& Type, std::vector<std::string>* Atoms = nullptr) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // Passing True deletes the property as it is read; during INCR that deletion asks the owner
    // for the next piece. The length is counted in 32-bit units, so 1 << 26 allows up to 256 MiB.
    XGetWindowProperty(FDpy, FWindow, FProperty, 0, 1 << 26, True, AnyPropertyType, &type, &format, &items,
                       &after, &data);
    std::string bytes;
    if (data != nullptr) {
      if (format == 8) bytes.assign(reinterpret_cast<const char*>(data), items);
      if (format == 32 && type == XA_ATOM && Atoms != nullptr)
        for (unsigned long i = 0; i < items; ++i) {
          char* name = XGetAtomName(FDpy, reinterpret_cast<const Atom*>(data)[i]);
          Atoms->push_back(name != nullptr ? name : "");
          if (name != nullptr) XFree(name);
        }
      // For INCR only the raw announced size is kept, as one long. Other format 32 or 16 data give
      // empty bytes.
      if (format == 32 && type == FIncr) bytes.assign(reinterpret_cast<const char*>(data), sizeof(long));
      XFree(data);
    }
    char* name = type != None ? XGetAtomName(FDpy, type) : nullptr;
    Type = name != nullptr ? name : "";
    if (name != nullptr) XFree(name);
    return bytes;
  }

  TRead ReadNow(const std::string& Target, Time Stamp) {
    TRead r;
    const Atom target = XInternAtom(FDpy, Target.c_str(), False);
    // Clearing the property first keeps an older value from being taken as this answer.
    XDeleteProperty(FDpy, FWindow, FProperty);
    XConvertSelection(FDpy, FClipboard, target, FProperty, FWindow, Stamp);
    XEvent e;
    if (!WaitFor(
            [&](const XEvent& E) {
              return E.type == SelectionNotify && E.xselection.requestor == FWindow &&
                     E.xselection.target == target;
            },
            e))
      return r;
    // A timeout returns with Answered false; property None means the owner refused.
    r.Answered = true;
    if (e.xselection.property == None) {
      r.Refused = true;
      return r;
    }
    r.Bytes = TakeProperty(r.Type, &r.Atoms);
    if (r.Type != "INCR") return r;
    r.InPieces = true;
    r.Bytes.clear();
    // Each new value is one piece, taken and deleted, which asks for the next; an empty piece ends
    // the answer. A timeout on any piece clears Answered and keeps the bytes gathered so far.
    while (true) {
      if (!WaitFor(
              [&](const XEvent& E) {
                return E.type == PropertyNotify && E.xproperty.window == FWindow &&
                       E.xproperty.atom == FProperty && E.xproperty.state == PropertyNewValue;
              },
              e)) {
        r.Answered = false;
        return r;
      }
      std::string type;
      const std::string piece = TakeProperty(type);
      if (piece.empty()) break;
      r.Bytes += piece;
      // r.Type takes the type of the pieces instead of INCR.
      r.Type = type;
    }
    return r;
  }

  Display* FDpy = nullptr;
  Window FWindow = 0;
  Atom FClipboard = 0, FTargets = 0, FIncr = 0, FProperty = 0, FTimeProperty = 0;
  std::thread FThread;
  std::atomic<bool> FStop{false};
  std::atomic<int> FRequests{0};
  std::atomic<Time> FLastRequestTime{CurrentTime};
  // Guards FTasks, FRequestors and FProperties.
  std::mutex FLock;
  std::deque<std::function<void()>> FTasks;
  std::set<unsigned long> FRequestors;  // under FLock, as FProperties
  std::set<std::string> FProperties;
  // Used by the peer's thread only.
  std::vector<TOffer> FOffers;
  TAnswer FAnswer = TAnswer::Whole;
  // Largest piece in wire bytes; in InPieces mode, answers larger than this go with INCR.
  size_t FPiece = 64 * 1024;
  size_t FHintedSize = 0;
  std::chrono::milliseconds FDrip{0};
  std::vector<TTransfer> FTransfers;
  std::vector<XSelectionRequestEvent> FHeld;  // requests of TAnswer::Held not yet answered
  std::function<void()> FHook;
  bool FEcho = true;
  int FNewAtoms = 0;
};

// TImpl's constructor throws when the display cannot be opened, so a peer always has a running
// thread.
TSelectionPeer::TSelectionPeer() : F(std::make_unique<TImpl>()) {}

// Defaulted here, where TImpl is complete, as unique_ptr's deleter requires.
TSelectionPeer::~TSelectionPeer() = default;

void TSelectionPeer::Own(std::vector<TOffer> Offers, TAnswer Answer, size_t Piece, size_t HintedSize,
                         int DripMs) {
  F->Own(std::move(Offers), Answer, Piece, HintedSize, DripMs);
}

std::future<TSelectionPeer::TRead> TSelectionPeer::Read(const std::string& Target, unsigned long Time) {
  return F->Read(Target, Time);
}

unsigned long TSelectionPeer::ServerTime() {
  return F->ServerTime();
}

int TSelectionPeer::Requests() const {
  return F->Requests();
}

unsigned long TSelectionPeer::LastRequestTime() const {
  return F->LastRequestTime();
}

int TSelectionPeer::Release() {
  return F->Release();
}

void TSelectionPeer::OnAnswer(std::function<void()> Hook) {
  F->OnAnswer(std::move(Hook));
}

void TSelectionPeer::EchoRequestTime(bool Echo) {
  F->EchoRequestTime(Echo);
}

std::set<unsigned long> TSelectionPeer::Requestors() const {
  return F->Requestors();
}

std::set<std::string> TSelectionPeer::Properties() const {
  return F->Properties();
}

std::vector<std::string> TSelectionPeer::PropertiesOf(unsigned long Window) {
  return F->PropertiesOf(Window);
}

int TSelectionPeer::Transfers() {
  return F->Transfers();
}

unsigned long TSelectionPeer::NewAtom() {
  return F->NewAtom();
}

}  // namespace kestra::testing
