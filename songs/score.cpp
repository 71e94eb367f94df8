/*
 * Turns score text into a Score in two stages: the text is cut into words that keep their line
 * number, then a parser with a single read position walks them front to back. Phrases are stored
 * as cells and become GDM events only when a channel line refers to them, so transposing and
 * repeating work on cells. With one pass, the pan map and phrases must stand before the patterns
 * that use them, and a pattern before its copies. Lists have no end mark: they stop at the next
 * keyword or channel label. Errors leave as exceptions, so no partial Score is returned.
 */
#include "songs/score.h"

#include <cctype>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

struct Token {
  std::string text;
  int line;
};

[[noreturn]] void Fail(int line, const std::string& reason) {
  throw std::runtime_error("score line " + std::to_string(line) + ": " + reason);
}

std::vector<Token> Tokenize(const std::string& text) {
  std::vector<Token> tokens;
  int line = 1;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') { ++line; ++i; continue; }
    if (std::isspace(uint8_t(c))) { ++i; continue; }
    // Tested only where a word begins, since the word scan below runs on to whitespace; that keeps
    // the '#' of "C#4" inside its word.
    if (c == '#') { while (i < text.size() && text[i] != '\n') ++i; continue; }
    if (c == '"') {
      size_t end = text.find('"', i + 1);
      if (end == std::string::npos || text.find('\n', i + 1) < end) Fail(line, "unterminated text");
      // The quotes stay in the token, so a title such as "speed" cannot pass for a keyword and
      // Text() can tell quoted text from a bare word.
      tokens.push_back({text.substr(i, end - i + 1), line});
      i = end + 1;
      continue;
    }
    size_t start = i;
    while (i < text.size() && !std::isspace(uint8_t(text[i]))) ++i;
    tokens.push_back({text.substr(start, i - start), line});
  }
  return tokens;
}

// These words end an open list. A statement word that Run handles must also stand here: without
// "tempo", the line "order 0 1 tempo 125" would be read on as order numbers and fail.
bool IsKeyword(const std::string& t) {
  static const char* const words[] = {"title", "composer", "size", "pan", "master", "speed", "tempo",
                                      "format", "samples", "order", "phrase", "pattern"};
  for (const char* w : words)
    if (t == w) return true;
  return false;
}

bool IsChannelLabel(const std::string& t) {
  if (t.size() < 2 || t.back() != ':') return false;
  for (size_t i = 0; i + 1 < t.size(); ++i)
    if (!std::isdigit(uint8_t(t[i]))) return false;
  return true;
}

// Accepts s only if the whole of it is a decimal number within lo to hi, both included. The token
// t serves only for the error text, as s is often just a part of it.
long ParseNumber(const Token& t, const std::string& s, long lo, long hi) {
  if (s.empty()) Fail(t.line, "number expected in '" + t.text + "'");
  size_t used = 0;
  long v = 0;
  try {
    v = std::stol(s, &used, 10);
  } catch (...) {
    // Also reached when the number does not fit a long, because stol throws for that too.
    Fail(t.line, "number expected in '" + t.text + "'");
  }
  // stol stops quietly at the first character that is not a digit; this check is what rejects
  // "12x".
  if (used != s.size()) Fail(t.line, "number expected in '" + t.text + "'");
  if (v < lo || v > hi)
    Fail(t.line, "'" + s + "' out of range " + std::to_string(lo) + "-" + std::to_string(hi));
  return v;
}

// Semitone index from C-0 (0) of a note text such as "C-4" or "F#2", or -1.
int ParseNoteName(const std::string& s) {
  if (s.size() < 3) return -1;
  static const int base[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  const char letter = s[0];
  if (letter < 'A' || letter > 'G') return -1;
  int semitone = base[letter - 'A'];
  if (s[1] == '#') ++semitone;
  else if (s[1] != '-') return -1;
  if (!std::isdigit(uint8_t(s[2]))) return -1;
  // "F#2" gives 2 * 12 + 5 + 1 = 30. Only the first three characters are looked at, so callers
  // deal with what follows them.
  return (s[2] - '0') * 12 + semitone;
}

// A phrase cell before transposition: pitch -1 = no note.
struct Cell {
  int pitch = -1;
  int instrument = 0;
  // -1 means no volume is set, which differs from 0, a volume that is written out as silence.
  int volume = -1;
  std::vector<std::pair<uint8_t, uint8_t>> effects;
};

struct Phrase {
  std::vector<Cell> cells;
};

void AddEffectCell(Cell& cell, const Token& t, const std::string& hex) {
  if (hex.size() != 4) Fail(t.line, "effect must be 4 hex digits in '" + t.text + "'");
  for (char h : hex)
    if (!std::isxdigit(uint8_t(h))) Fail(t.line, "effect must be 4 hex digits in '" + t.text + "'");
  const unsigned value = unsigned(std::stoul(hex, nullptr, 16));
  // The high byte is the effect and the low byte its parameter: "0A0F" is stored as 0x0A with
  // 0x0F.
  cell.effects.push_back({uint8_t(value >> 8), uint8_t(value)});
}

// Parses the suffixes ":INST", "vVOL", "/EEPP" from position pos of the token.
void ParseSuffixes(Cell& cell, const Token& t, size_t pos) {
  const std::string& s = t.text;
  while (pos < s.size()) {
    const char kind = s[pos++];
    size_t end = pos;
    while (end < s.size() && s[end] != ':' && s[end] != 'v' && s[end] != '/') ++end;
    const std::string arg = s.substr(pos, end - pos);
    if (kind == ':') cell.instrument = int(ParseNumber(t, arg, 1, 255));
    else if (kind == 'v') cell.volume = int(ParseNumber(t, arg, 0, 64));
    else if (kind == '/') AddEffectCell(cell, t, arg);
    else Fail(t.line, "cannot read '" + t.text + "'");
    pos = end;
  }
}

class Parser {
 public:
  explicit Parser(const std::string& text) : tokens_(Tokenize(text)) {}

  Score Run() {
    while (pos_ < tokens_.size()) {
      const Token& t = tokens_[pos_++];
      if (t.text == "title") score_.module.title = Text();
      else if (t.text == "composer") score_.module.composer = Text();
      else if (t.text == "size") score_.size = uint32_t(Number(1, 16 * 1024 * 1024));
      else if (t.text == "master") score_.module.masterVolume = uint8_t(Number(0, 64));
      else if (t.text == "speed") score_.module.speed = uint8_t(Number(1, 255));
      else if (t.text == "tempo") score_.module.tempo = uint8_t(Number(32, 255));
      else if (t.text == "format") score_.module.originalFormat = uint16_t(Number(1, 9));
      else if (t.text == "samples") score_.sampleSet = Word();
      else if (t.text == "pan") {
        while (More()) score_.module.panMap.push_back(uint8_t(Number(0, 16)));
      } else if (t.text == "order") {
        while (More()) score_.module.orders.push_back(uint8_t(Number(0, 253)));
      } else if (t.text == "phrase") ParsePhrase(t);
      else if (t.text == "pattern") ParsePattern(t);
      else Fail(t.line, "unknown word '" + t.text + "'");
    }
    if (score_.module.panMap.empty()) Fail(LastLine(), "no pan map");
    if (score_.module.orders.empty()) Fail(LastLine(), "no order list");
    if (score_.size == 0) Fail(LastLine(), "no size");
    if (score_.sampleSet.empty()) Fail(LastLine(), "no sample set");
    // ParsePattern leaves empty slots below the highest number it has seen, and this check turns
    // any slot still empty into an error. It must come before the loop that dereferences the
    // slots.
    for (size_t p = 0; p < patterns_.size(); ++p)
      if (!patterns_[p]) Fail(LastLine(), "pattern " + std::to_string(p) + " missing");
    for (auto& p : patterns_) score_.module.patterns.push_back(*p);
    return score_;
  }

 private:
  int LastLine() const { return tokens_.empty() ? 1 : tokens_.back().line; }
  bool More() const {
    return pos_ < tokens_.size() && !IsKeyword(tokens_[pos_].text) && !IsChannelLabel(tokens_[pos_].text);
  }
  const Token& Next(const char* what) {
    if (pos_ >= tokens_.size()) Fail(LastLine(), std::string(what) + " expected at the end");
    return tokens_[pos_++];
  }
  std::string Text() {
    const Token& t = Next("text");
    // Testing the front quote is enough, as Tokenize makes a word that begins with a quote only
    // after finding the closing one.
    if (t.text.size() < 2 || t.text.front() != '"') Fail(t.line, "quoted text expected");
    return t.text.substr(1, t.text.size() - 2);
  }
  std::string Word() { return Next("name").text; }
  long Number(long lo, long hi) {
    const Token& t = Next("number");
    return ParseNumber(t, t.text, lo, hi);
  }

  void ParsePhrase(const Token& at) {
    const Token& nameToken = Next("phrase name");
    const std::string name = nameToken.text;
    if (phrases_.count(name)) Fail(nameToken.line, "phrase '" + name + "' defined twice");
    // These settings hold for the cells after them and may change in mid-phrase; cells already
    // stored keep their values.
    int instrument = 0, volume = -1, hitPitch = -1;
    Phrase phrase;
    while (More()) {
      const Token& t = tokens_[pos_++];
      const std::string& s = t.text;
      if (s.rfind("i=", 0) == 0) { instrument = int(ParseNumber(t, s.substr(2), 1, 255)); continue; }
      if (s.rfind("v=", 0) == 0) { volume = int(ParseNumber(t, s.substr(2), 0, 64)); continue; }
      if (s.rfind("n=", 0) == 0) {
        hitPitch = ParseNoteName(s.substr(2));
        // ParseNoteName ignores anything after three characters, so the length of 5 ("n=" and the
        // note) is what rejects "n=C-45".
        if (hitPitch < 0 || s.size() != 5) Fail(t.line, "note expected in '" + s + "'");
        continue;
      }
      if (s[0] == '|') {
        for (size_t k = 1; k < s.size(); ++k) {
          Cell cell;
          const char c = s[k];
          if (c != '.') {
            if (hitPitch < 0) Fail(t.line, "hit string without n=NOTE");
            cell.pitch = hitPitch;
            cell.instrument = instrument;
            if (c == 'x') cell.volume = volume;
            else if (c == 'X') cell.volume = 64;
            else if (c == 'o') cell.volume = 40;
            else if (c == 'g') cell.volume = 20;
            else Fail(t.line, std::string("unknown hit '") + c + "'");
          }
          phrase.cells.push_back(cell);
        }
        continue;
      }
      Cell cell;
      if (s == ".") {
      } else if (s == "^") {
        cell.volume = 0;
      } else if (s[0] == 'v' || s[0] == '/') {
        // Position 0, because the word's first character is itself the introducer of a suffix.
        ParseSuffixes(cell, t, 0);
      } else {
        cell.pitch = ParseNoteName(s);
        if (cell.pitch < 0) Fail(t.line, "cannot read cell '" + s + "'");
        cell.instrument = instrument;
        cell.volume = volume;
        // Runs after the phrase's defaults are set, so suffixes override them. The instrument
        // check follows it so that ":3" can supply the instrument in a phrase without "i=".
        ParseSuffixes(cell, t, 3);
        if (cell.instrument == 0) Fail(t.line, "note without instrument in '" + s + "'");
      }
      // ToEvent writes the volume as an effect of its own, so it counts as one of the two. A note
      // under "v=32" therefore has room for only one "/EEPP".
      if (cell.effects.size() + (cell.volume >= 0 ? 1 : 0) > 2) Fail(t.line, "more than two effects in '" + s + "'");
      phrase.cells.push_back(cell);
    }
    if (phrase.cells.empty()) Fail(at.line, "phrase '" + name + "' is empty");
    phrases_[name] = phrase;
  }

  void ParsePattern(const Token& at) {
    const int channels = int(score_.module.panMap.size());
    if (channels == 0) Fail(at.line, "pan map must come before the patterns");
    const int number = int(Number(0, 255));
    // Patterns may come in any number order; the slots skipped here stay empty until their pattern
    // is read.
    if (size_t(number) >= patterns_.size()) patterns_.resize(number + 1);
    if (patterns_[number]) Fail(at.line, "pattern " + std::to_string(number) + " defined twice");
    gdm::Pattern pattern(channels);
    if (pos_ < tokens_.size() && tokens_[pos_].text == "=") {
      ++pos_;
      const Token& t = Next("pattern number");
      const long from = ParseNumber(t, t.text, 0, 255);
      // The slot for this pattern is filled only at the end of the method, so a pattern that names
      // itself as source is refused here too.
      if (size_t(from) >= patterns_.size() || !patterns_[from]) Fail(t.line, "pattern to copy not defined yet");
      pattern = *patterns_[from];
    }
    while (pos_ < tokens_.size() && IsChannelLabel(tokens_[pos_].text)) {
      const Token& label = tokens_[pos_++];
      const int ch = int(ParseNumber(label, label.text.substr(0, label.text.size() - 1), 1, channels)) - 1;
      std::vector<Cell> track;
      while (More()) AppendRef(tokens_[pos_++], track);
      if (track.size() != gdm::RowsPerPattern)
        Fail(label.line, "channel " + std::to_string(ch + 1) + " of pattern " + std::to_string(number) + " has " +
                             std::to_string(track.size()) + " rows, not 64");
      // Overwrites all rows of this channel, including those taken from a copied pattern; channels
      // without a label keep what they had.
      for (int row = 0; row < gdm::RowsPerPattern; ++row) pattern.At(row, ch) = ToEvent(track[row], label);
    }
    patterns_[number] = pattern;
  }

  // Takes the reference apart from the right: "bass-12*2" first yields 2 times, then -12
  // semitones, then the name "bass". A phrase whose name contains '*', '+' or '-', or begins with
  // '_', therefore cannot be reached.
  void AppendRef(const Token& t, std::vector<Cell>& track) {
    std::string s = t.text;
    int times = 1;
    size_t star = s.find('*');
    if (star != std::string::npos) {
      times = int(ParseNumber(t, s.substr(star + 1), 1, 64));
      s = s.substr(0, star);
    }
    if (s[0] == '_') {
      const int rows = int(ParseNumber(t, s.substr(1), 1, 64));
      // "_4*2" adds 8 rows. Too many rows are not stopped here but by the row count in
      // ParsePattern.
      track.insert(track.end(), size_t(rows * times), Cell{});
      return;
    }
    int transpose = 0;
    size_t sign = s.find_first_of("+-");
    if (sign != std::string::npos) {
      transpose = int(ParseNumber(t, s.substr(sign + 1), 0, 48));
      if (s[sign] == '-') transpose = -transpose;
      s = s.substr(0, sign);
    }
    auto found = phrases_.find(s);
    if (found == phrases_.end()) Fail(t.line, "unknown phrase '" + s + "'");
    for (int k = 0; k < times; ++k)
      for (Cell cell : found->second.cells) {
        if (cell.pitch >= 0) {
          cell.pitch += transpose;
          // Applies without a transposition too, since every phrase cell passes here: "C-8" is 96
          // and is refused once its phrase is used.
          if (cell.pitch < 0 || cell.pitch >= 96) Fail(t.line, "transposed note out of range in '" + t.text + "'");
        }
        track.push_back(cell);
      }
  }

  gdm::Event ToEvent(const Cell& cell, const Token& at) {
    gdm::Event e;
    if (cell.pitch >= 0) {
      e.note = gdm::NoteByte(cell.pitch / 12, cell.pitch % 12);
      e.instrument = uint8_t(cell.instrument);
    }
    for (const auto& [number, param] : cell.effects) e.AddEffect(number, param);
    // Added after the cell's own effects; the limit of two was already enforced in ParsePhrase.
    if (cell.volume >= 0) e.AddEffect(gdm::SetVolume, uint8_t(cell.volume));
    return e;
  }

  // Not changed after construction, so the methods can hold references to tokens while pos_ moves
  // on.
  std::vector<Token> tokens_;
  size_t pos_ = 0;
  Score score_;
  std::map<std::string, Phrase> phrases_;
  std::vector<std::optional<gdm::Pattern>> patterns_;
};

}  // namespace

Score ParseScore(const std::string& text) { return Parser(text).Run(); }
