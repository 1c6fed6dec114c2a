// Another program on the X display, for the clipboard tests: a connection and a thread of its own that
// take the CLIPBOARD selection with forms of the test's choosing and answer for them (whole, in pieces, in
// pieces dripped slowly, late when the test says, or never; with another type than asked for, as some
// programs do), or ask the clipboard's owner for a form and read its answer (in pieces too), as other
// programs do.
// The program under test runs its own loop meanwhile: Read answers through a future. Xlib stays in
// SelectionPeer.cpp.
#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kestra::testing {

class TSelectionPeer {
 public:
  struct TOffer {
    std::string Target;
    std::string Bytes;
    std::string Type = {};  // the type the answer carries; empty: Target
    bool Listed = true;     // in the answer to TARGETS; a form not listed is answered all the same
    bool Refused = false;   // listed all the same, but refused when asked for
  };
  enum class TAnswer {
    Whole,     // every answer in one property
    InPieces,  // answers larger than Piece in pieces (INCR)
    Dripping,  // every answer, TARGETS too, in pieces of Piece bytes (at least one atom), each one written
               // DripMs after the requestor took the one before
    Held,      // TARGETS at once, every other form (whole) only on Release, even once the clipboard is lost
    Never      // takes the clipboard and answers nothing
  };
  struct TRead {
    bool Answered = false;  // an answer came within the peer's own wait
    bool Refused = false;   // the answer was "no such form"
    bool InPieces = false;
    std::string Type;
    std::string Bytes;
    std::vector<std::string> Atoms;  // an answer of type ATOM, by name
  };

  // Opens the display named by DISPLAY; raises std::runtime_error when it cannot.
  TSelectionPeer();
  ~TSelectionPeer();
  TSelectionPeer(const TSelectionPeer&) = delete;
  TSelectionPeer& operator=(const TSelectionPeer&) = delete;

  // Takes the clipboard offering Offers (and TARGETS); returns once the server has made the peer its owner.
  // HintedSize, when set, is the size an answer in pieces announces instead of its own.
  void Own(std::vector<TOffer> Offers, TAnswer Answer = TAnswer::Whole, size_t Piece = 64 * 1024,
           size_t HintedSize = 0, int DripMs = 0);
  // Asks the clipboard's owner for Target and reads its answer (waiting at most 15 s for each part). Time
  // is the request's time stamp (0: the server's current time).
  std::future<TRead> Read(const std::string& Target, unsigned long Time = 0);
  // The server's time now, as it stamps events.
  unsigned long ServerTime();
  // How many requests the peer has had as the clipboard's owner, and the time stamp of the last one.
  int Requests() const;
  unsigned long LastRequestTime() const;
  // Writes at once what the peer holds back: the answers of TAnswer::Held and the pieces asked for whose
  // time has not come. Returns once the server has them; answers how many answers and pieces it wrote.
  int Release();
  // Hook runs in the peer's thread each time it answers with the bytes of a form (not TARGETS, nor a
  // refusal): for a whole answer once the server has its bytes, before the requestor is told; for one in
  // pieces when the first piece is asked for, before it is written. Hook may call another peer.
  void OnAnswer(std::function<void()> Hook);
  // Whether the peer's answers echo the time stamp of the request they answer (the default), or carry
  // CurrentTime, as some programs send.
  void EchoRequestTime(bool Echo);
  // What the requests the peer has had as the clipboard's owner since it took it named: the windows to
  // answer on, and the properties to answer into, by name.
  std::set<unsigned long> Requestors() const;
  std::set<std::string> Properties() const;
  // The names of the properties of Window (none when it is gone).
  std::vector<std::string> PropertiesOf(unsigned long Window);
  // Answers in pieces begun and not yet ended by their empty piece.
  int Transfers();
  // The number of an atom made now: the server numbers atoms in the order it makes them, so two of these
  // less one is how many atoms were made in between.
  unsigned long NewAtom();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};

}  // namespace kestra::testing
