/*
 * Splits and trims UTF-8 text using widths from a measure the caller supplies. WrapText cuts the
 * text at its line breaks and passes each part to WrapParagraph. WrapParagraph packs
 * blank-separated words greedily and cuts any word too wide for a line with FittingPrefix.
 * ShortenMiddle keeps characters from both ends around "..." for as long as the measure allows.
 * Positions always move by whole characters, found as the bytes that are not UTF-8 continuation
 * bytes.
 */
#include "TextFitting.h"

#include "DCM32.h"

namespace {

bool IsContinuation(char C) {
  // UTF-8 continuation bytes have the bit pattern 10xxxxxx.
  return (static_cast<unsigned char>(C) & 0xC0) == 0x80;
}

// The byte offsets where characters start in Text, and its size.
std::vector<size_t> CharacterStarts(std::string_view Text) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < Text.size(); ++i)
    if (!IsContinuation(Text[i])) starts.push_back(i);
  // The final entry is the size, so starts[k] is the end of the first k characters; for example,
  // "aé" gives 0, 1, 3.
  starts.push_back(Text.size());
  return starts;
}

// The longest beginning of Word (at least one character) that fits MaxWidth, ending after a "/" or "\" when
// one lies inside it.
size_t FittingPrefix(std::string_view Word, int MaxWidth, const TTextMeasure& Width) {
  const std::vector<size_t> starts = CharacterStarts(Word);
  // The first character is taken even when it alone is too wide, so each cut makes progress.
  size_t fit = starts.size() > 1 ? starts[1] : Word.size();
  for (size_t k = 2; k < starts.size() && Width(Word.substr(0, starts[k])) <= MaxWidth; ++k) fit = starts[k];
  const size_t separator = Word.substr(0, fit).find_last_of("/\\");
  // Cuts after the last separator unless it is already the final byte; for example, a fitting part
  // "abc/def" becomes "abc/".
  return separator != std::string_view::npos && separator + 1 < fit ? separator + 1 : fit;
}

void WrapParagraph(std::string_view Text, int MaxWidth, const TTextMeasure& Width,
                   std::vector<std::string>& Lines) {
  std::string line;
  size_t at = 0;
  // Records whether a line was emitted, so an empty or all-blank paragraph still yields one empty
  // line.
  bool any = false;
  while (at < Text.size()) {
    const size_t wordStart = Text.find_first_not_of(' ', at);
    if (wordStart == std::string_view::npos) break;
    size_t wordEnd = Text.find(' ', wordStart);
    if (wordEnd == std::string_view::npos) wordEnd = Text.size();
    std::string_view word = Text.substr(wordStart, wordEnd - wordStart);
    at = wordEnd;
    // Words are joined by a single blank, so runs of blanks inside a line collapse.
    const std::string joined = line.empty() ? std::string(word) : line + " " + std::string(word);
    if (Width(joined) <= MaxWidth) {
      line = joined;
      continue;
    }
    if (!line.empty()) {
      Lines.push_back(line);
      any = true;
      line.clear();
    }
    // A word wider than a whole line is cut into pieces that fit.
    while (Width(word) > MaxWidth) {
      const size_t cut = FittingPrefix(word, MaxWidth, Width);
      Lines.emplace_back(word.substr(0, cut));
      any = true;
      word.remove_prefix(cut);
    }
    // The part of the word left over after cutting starts the next line.
    line = std::string(word);
  }
  if (!line.empty() || !any) Lines.push_back(line);
}

}  // namespace

TTextMeasure MeasureIn(const TFont& Font) {
  // The probe bitmap is shared by the returned function, so it lives as long as any copy of the
  // measure.
  auto probe = std::make_shared<TVemBitmap32>();
  probe->SetFont(Font);
  return [probe](std::string_view Text) { return probe->TextExtent(Text).cx; };
}

std::vector<std::string> WrapText(std::string_view Text, int MaxWidth, const TTextMeasure& Width) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = Text.find_first_of("\r\n", start);
    WrapParagraph(Text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start),
                  MaxWidth, Width, lines);
    if (end == std::string_view::npos) break;
    // CR LF counts as one break, and a lone CR or LF counts as one each; so "a\n\nb" gives "a",
    // "", "b".
    start = end + (Text[end] == '\r' && end + 1 < Text.size() && Text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

std::string ShortenMiddle(std::string_view Text, int MaxWidth, const TTextMeasure& Width) {
  if (Width(Text) <= MaxWidth) return std::string(Text);
  const std::vector<size_t> starts = CharacterStarts(Text);
  // starts ends with the size, so there is one entry more than there are characters.
  const size_t count = starts.size() - 1;  // characters
  // Keep Head characters in front and Tail at the end; grow them in turn while the result fits.
  size_t head = 0, tail = 0;
  const auto shortened = [&](size_t h, size_t t) {
    return std::string(Text.substr(0, starts[h])) + "..." + std::string(Text.substr(starts[count - t]));
  };
  // Head and tail grow in turn, at most one each per round. With bytes as width and MaxWidth 7,
  // "abcdefghij" becomes "ab...ij". When even "..." alone does not fit, the result is "...".
  for (bool grew = true; grew && head + tail < count;) {
    grew = false;
    if (head + tail < count && Width(shortened(head + 1, tail)) <= MaxWidth) {
      ++head;
      grew = true;
    }
    if (head + tail < count && Width(shortened(head, tail + 1)) <= MaxWidth) {
      ++tail;
      grew = true;
    }
  }
  return shortened(head, tail);
}
