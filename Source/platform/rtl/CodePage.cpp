#include "CodePage.h"

#include <iconv.h>

#include <cerrno>

#include "Exception.h"

namespace {

// Converts the whole input or raises at the first byte that cannot be converted.
std::string Convert(std::string_view s, const char* to, const char* from, const char* what) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw EConvertError(std::string("No conversion from ") + from + " to " + to);
  }
  struct Closer {
    iconv_t cd;
    ~Closer() { iconv_close(cd); }
  } closer{cd};
  std::string out(s.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(s.data());  // iconv does not write the input
  size_t inLeft = s.size();
  size_t used = 0;
  bool flushed = false;
  while (!flushed) {
    char* outPtr = out.data() + used;
    size_t outLeft = out.size() - used;
    // Once the input is used up, one more call flushes the shift state.
    const bool flush = inLeft == 0;
    const size_t r =
        flush ? iconv(cd, nullptr, nullptr, &outPtr, &outLeft) : iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    const int err = errno;
    used = static_cast<size_t>(outPtr - out.data());
    if (r != static_cast<size_t>(-1)) {
      flushed = flush;
      continue;
    }
    if (err == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    const size_t offset = s.size() - inLeft;
    throw EConvertError(std::string("Invalid ") + what + " text at byte " + std::to_string(offset));
  }
  out.resize(used);
  return out;
}

}  // namespace

std::string GbkToUtf8(std::string_view s) {
  return Convert(s, "UTF-8", "CP936", "GBK");
}
std::string Utf8ToGbk(std::string_view s) {
  return Convert(s, "CP936", "UTF-8", "UTF-8");
}
std::string Cp1252ToUtf8(std::string_view s) {
  return Convert(s, "UTF-8", "CP1252", "CP1252");
}
std::string Utf8ToCp1252(std::string_view s) {
  return Convert(s, "CP1252", "UTF-8", "UTF-8");
}
