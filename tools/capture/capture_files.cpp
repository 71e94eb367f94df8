/*
 * Turns option text into scheduled keys and clock values, and writes the run's byte files,
 * timeline and PNG pictures. The parsers return false on malformed input and leave it to the
 * caller to end the program; the key list also says what was wrong. Failed writes are reported
 * through NoteWriteErrno, and the timeline and frame writers then carry on with the run.
 * TimelineWriter sends events to its file as they come but gathers console text in memory, so the
 * closing screen has to be added before that text is fetched.
 */
#include "tools/capture/capture_files.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "surface/text.h"
#include "tools/capture/failure.h"

namespace {

// strtod has to use up the whole text, so "1.5" gives 1500000000 and "1.5s" fails. The limit of
// 1e6 seconds keeps the result at 1e15 or less, well inside int64_t. On failure nanos is left as
// it was.
bool ParseSeconds(const std::string& text, int64_t& nanos) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  if (!end || *end != '\0' || !std::isfinite(seconds) || seconds < 0 || seconds > 1e6) return false;
  nanos = static_cast<int64_t>(std::llround(seconds * 1e9));
  return true;
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}


}  // namespace

// Keys are appended, so a second list joins the first and the sort at the end covers both. An
// empty list succeeds and adds nothing. On failure the entries read before the bad one stay in
// keys.
bool ParseKeyList(const std::string& list, std::vector<ScriptedKey>& keys, std::string& error) {
  size_t i = 0;
  while (i < list.size()) {
    const size_t eq = list.find('=', i);
    if (eq == std::string::npos) {
      error = "'" + list.substr(i) + "' is not T=KEY";
      return false;
    }
    ScriptedKey key;
    if (!ParseSeconds(list.substr(i, eq - i), key.atNanos)) {
      error = "'" + list.substr(i, eq - i) + "' is not a time in seconds";
      return false;
    }
    // A key is the text up to the next comma; a comma itself is a key when it
    // stands alone.
    size_t end = list.find(',', eq + 2 <= list.size() ? eq + 2 : list.size());
    if (end == std::string::npos) end = list.size();
    // The search began at eq + 2, past the key's first character: in "1=,,2=a" the comma at index
    // 2 is the key and the one at index 3 ends it.
    key.name = list.substr(eq + 1, end - eq - 1);
    if (!KeyFromName(key.name, key.text)) {
      error = "unknown key '" + key.name + "'";
      return false;
    }
    keys.push_back(key);
    i = end + 1;
    // end lies inside the list only when a comma was found. Without this test "1=a," would pass as
    // a single key.
    if (end < list.size() && i == list.size()) {
      error = "the list ends with a comma";
      return false;
    }
  }
  // The sort is stable so that keys with equal times keep their written order: "1=a,1=b" still
  // gives a before b.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const ScriptedKey& a, const ScriptedKey& b) { return a.atNanos < b.atNanos; });
  return true;
}

bool ParseClock(const std::string& text, int64_t& hundredths) {
  unsigned h, m, s, hh;
  char tail;
  // The %c must find nothing: a result of 5 means there was text after the hundredths.
  if (text.size() != 11 || std::sscanf(text.c_str(), "%2u:%2u:%2u.%2u%c", &h, &m, &s, &hh, &tail) != 4) return false;
  // %2u skips leading blanks, so "  1:02:03.4" also scans as four fields in 11 characters. The
  // fixed separator places reject it.
  if (text[2] != ':' || text[5] != ':' || text[8] != '.') return false;
  if (h > 23 || m > 59 || s > 59 || hh > 99) return false;
  // 23:59:59.99 gives 86399 * 100 + 99 = 8639999, the largest value possible here.
  hundredths = ((static_cast<int64_t>(h) * 60 + m) * 60 + s) * 100 + hh;
  return true;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    NoteWriteErrno(path);
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (!ok) NoteWriteErrno(path);
  // fclose stands first in the test so that the file is closed after a short write too. It flushes
  // what is still buffered, so it can be the first call to fail; ok keeps one failure from being
  // noted twice.
  if (std::fclose(f) != 0 && ok) {
    NoteWriteErrno(path);
    ok = false;
  }
  return ok;
}

bool TimelineWriter::Open(const std::string& path) {
  path_ = path;
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) NoteWriteErrno(path);
  return file_ != nullptr;
}

void TimelineWriter::Write(int64_t nanos, const SongPosition& position, const TraceEvent& e) {
  if (!file_) return;
  std::string line = "{\"t\":";
  char buf[64];
  // Whole milliseconds are cut off, not rounded: 1999999999 ns is written as 1.999.
  std::snprintf(buf, sizeof buf, "%lld.%03lld", static_cast<long long>(nanos / 1000000000),
                static_cast<long long>(nanos / 1000000 % 1000));
  line += buf;
  line += ",\"song\":" + std::to_string(position.song) + ",\"order\":" + std::to_string(position.order) +
          ",\"row\":" + std::to_string(position.row) + ",\"event\":" + JsonString(e.event);
  if (e.event == "scene") line += ",\"name\":" + JsonString(e.name);
  if (e.event == "play") line += ",\"song\":" + std::to_string(e.value);
  if (e.event == "snapshot") line += ",\"layer\":" + std::to_string(e.value);
  if (e.event == "page") line += ",\"page\":" + std::to_string(e.value);
  if (e.event == "key") line += ",\"key\":" + JsonString(e.name);
  if (e.event == "end") line += ",\"code\":" + std::to_string(e.value);
  line += "}\n";
  if (std::fputs(line.c_str(), file_) == EOF) NoteWriteErrno(path_);
}

void TimelineWriter::Close() {
  if (file_ && std::fclose(file_) != 0) NoteWriteErrno(path_);
  // With file_ cleared, a second Close does nothing and later events are dropped by Write.
  file_ = nullptr;
}

void TimelineWriter::Console(const std::string& text, bool lineEnd) {
  console_ += text;
  if (lineEnd) console_ += '\n';
}

// Adds the text screen below the gathered console text, starting on a new line. Empty rows at the
// bottom are dropped, those between text are kept.
void TimelineWriter::ConsoleScreen() {
  if (!console_.empty() && console_.back() != '\n') console_ += '\n';
  std::vector<std::string> rows;
  for (int row = 0; row < TextRows; ++row) {
    std::string line;
    for (int col = 0; col < TextCols; ++col) {
      const uint8_t code = TextScreen[row * TextCols + col].code;
      // A code outside 32 to 126 becomes a blank, so the rest of the row keeps its columns.
      line += code >= 32 && code < 127 ? static_cast<char>(code) : ' ';
    }
    // For an all-blank row find_last_not_of returns npos, and npos + 1 wraps to 0, which erases
    // the whole row.
    line.erase(line.find_last_not_of(' ') + 1);
    rows.push_back(line);
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  for (const std::string& line : rows) console_ += line + "\n";
}

namespace {

// libpng reports through these rather than on stderr; errno still holds the
// failed write's error.
[[noreturn]] void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

}  // namespace

bool WritePng(const std::string& path, const IndexedPicture& picture) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    NoteWriteErrno(path);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // PngError jumps back here and setjmp then returns non-zero, so this one branch cleans up after
  // a failed creation and after any libpng error further down.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    NoteWriteErrno(path);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  // Level 1 is zlib's fastest. Filters seldom help palette indices, since neighbouring numbers
  // need not be similar colours.
  png_set_compression_level(png, 1);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = {picture.colours[i][0], picture.colours[i][1], picture.colours[i][2]};
  png_set_PLTE(png, info, colours, 256);
  png_write_info(png, info);
  for (int y = 0; y < picture.height; ++y)
    png_write_row(png, const_cast<png_bytep>(&picture.index[static_cast<size_t>(y) * picture.width]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(f) != 0) {
    NoteWriteErrno(path);
    return false;
  }
  return true;
}

// Frame 42 becomes 000042.png, so sorting by name keeps the frame order up to 999999. The number
// advances even if the PNG fails, and later frames keep their names.
void FrameWriter::Write(const IndexedPicture& picture) {
  char name[32];
  std::snprintf(name, sizeof name, "%06lld.png", static_cast<long long>(next_++));
  WritePng(dir_ + name, picture);
}
