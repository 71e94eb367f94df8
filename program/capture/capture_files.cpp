/*
 * Turns the text of key and clock options into numbers, and writes the run's output files. The
 * parsers report bad input through their return value; the writers pass failures to
 * NoteWriteErrno, so a caller may carry on and ask WriteFailed later. Timeline lines go to their
 * file as they come, while console text gathers in memory until ConsoleText hands it out.
 */
#include "program/capture/capture_files.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "surface/text.h"
#include "program/option_reader.h"
#include "program/capture/failure.h"
#include "program/capture/timeline_line.h"

namespace {

bool ParseSeconds(const std::string& text, int64_t& nanos) {
  double seconds = 0;
  if (!ReadSeconds(text, 0, MaxCaptureSeconds, seconds)) return false;
  nanos = static_cast<int64_t>(std::llround(seconds * 1e9));
  return true;
}

// The two decimal digits at `at`, from 0 to `high`.
bool ReadPair(const std::string& text, size_t at, int high, unsigned& value) {
  int number = 0;
  if (!ReadWholeNumber(text.substr(at, 2), 0, high, number)) return false;
  value = static_cast<unsigned>(number);
  return true;
}

}  // namespace

// On failure, keys still holds the entries read before the bad one, unsorted. An empty list
// succeeds and adds nothing.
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
    // The search starts past the key's first character, so in "1=,,2=a" the first comma is the key
    // and the second ends the entry.
    if (end == std::string::npos) end = list.size();
    key.name = list.substr(eq + 1, end - eq - 1);
    if (!KeyFromName(key.name, key.text)) {
      error = "unknown key '" + key.name + "'";
      return false;
    }
    keys.push_back(key);
    i = end + 1;
    // A comma found as the last character promises an entry that is not there; without this test
    // the loop would end and accept "1=a,".
    if (end < list.size() && i == list.size()) {
      error = "the list ends with a comma";
      return false;
    }
  }
  std::stable_sort(keys.begin(), keys.end(),
                   [](const ScriptedKey& a, const ScriptedKey& b) { return a.atNanos < b.atNanos; });
  return true;
}

bool ParseClock(const std::string& text, int64_t& hundredths) {
  unsigned h, m, s, hh;
  // The fixed length and separators are checked first, so each pair read below lies inside the
  // string.
  if (text.size() != 11 || text[2] != ':' || text[5] != ':' || text[8] != '.') return false;
  if (!ReadPair(text, 0, 23, h) || !ReadPair(text, 3, 59, m) || !ReadPair(text, 6, 59, s) ||
      !ReadPair(text, 9, 99, hh))
    return false;
  // 01:02:03.04 gives 3723 seconds, so 372304 hundredths.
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
  // Closing flushes what fwrite may only have buffered, so a full disk can first show here.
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
  const std::string line = TimelineLine(nanos, position, e) + "\n";
  if (std::fputs(line.c_str(), file_) == EOF) NoteWriteErrno(path_);
}

void TimelineWriter::Close() {
  if (file_ && std::fclose(file_) != 0) NoteWriteErrno(path_);
  // Cleared so that a later Write does nothing and a second Close is harmless.
  file_ = nullptr;
}

void TimelineWriter::Console(const std::string& text, bool lineEnd) {
  console_ += text;
  if (lineEnd) console_ += '\n';
}

void TimelineWriter::ConsoleScreen() {
  if (!console_.empty() && console_.back() != '\n') console_ += '\n';
  std::vector<std::string> rows;
  for (int row = 0; row < TextRows; ++row) {
    std::string line;
    for (int col = 0; col < TextCols; ++col) {
      const uint8_t code = TextScreen[row * TextCols + col].code;
      line += code >= 32 && code < 127 ? static_cast<char>(code) : ' ';
    }
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    rows.push_back(line);
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  for (const std::string& line : rows) console_ += line + "\n";
}
