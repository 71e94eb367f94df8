// surface-script: runs a script of surface calls and writes what they leave.
//
//   surface-script [FILE]                  headless; FILE or standard input
//   surface-script --live SECONDS [FILE]   shows the result in the window
//
// One call a line: the operation's name, then its arguments separated by
// blanks. A number with a point or an exponent is a real (single precision),
// otherwise an integer; a real given for an integer argument of an operation
// is rounded to the nearest integer, halves to even (overflow outside
// -32768..32767, error 6). Texts are in double quotes; inside them \" is a
// quote, \\ a backslash and \xHH the character of code HH. `#` begins a
// comment (not inside a text).
//
// Operations: PlotPoint x y colour, DrawLine x1 y1 x2 y2 colour,
// FillBox x1 y1 x2 y2 colour, SetPaletteEntry index r g b, ResetPalette,
// SetGraphicsMode, ReadPixelByte address, WritePixelByte address value,
// DrawCircle cx cy radius colour, DrawArc cx cy radius colour start end,
// FloodFill x y paint border, CopyRect x1 y1 x2 y2 [BYTES] (into the one
// block buffer, 2004 bytes unless BYTES is given), PasteRect x y MODE (the
// block buffer; MODE Or, And, CopyInverted, Copy or Xor, or its code 0 to
// 4), SetTextMode, SetTextGeometry cols rows, ClearScreen, MoveCursor row col,
// SetTextColour c, PrintText "text" 0|1, ReadCellCode row col, PollKey,
// ReadClock, Random, SeedRandom t, RoundToInteger x, Floor x.
// Key NAME puts a key into the key queue: esc, enter, space, one printable
// character (a quoted one for " " or "#"), f1 to f12, up, down, left, right.
// Dump PREFIX writes PREFIX.screen (65,536 bytes of screen memory),
// PREFIX.palette (768 bytes: red, green, blue of entries 0 to 255) and, while
// a text screen is shown, PREFIX.text (code and attribute of each cell, row
// by row); it prints `mode graphics|text COLSxROWS cursor ROW COL colour C`.
//
// Results are printed one a line: integers as such (ReadPixelByte,
// ReadCellCode, RoundToInteger, Floor), ReadClock with two decimals, Random
// exactly (every digit of seed / 2^24, trailing zeros left out), PollKey as
// the character codes of the key separated by blanks ("27" for ESC, "0 72"
// for up, an empty line when no key is waiting).
//
// Exit status: 0; the error number after a run-time error (its report on
// standard error); 2 for a malformed script or bad arguments.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "platform/machine.h"
#include "platform/platform.h"
#include "surface/graphics.h"
#include "surface/text.h"

namespace {

struct Text {
  std::string value;
};
struct Word {
  std::string value;
};
using Argument = std::variant<Text, Word>;

struct Call {
  int line;
  std::string name;
  std::vector<Argument> arguments;
};

struct ScriptError {
  std::string message;
};

[[noreturn]] void Malformed(int line, const std::string& message) {
  throw ScriptError{"line " + std::to_string(line) + ": " + message};
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A number: a real (single precision) when it has a point or an exponent,
// otherwise a 32-bit integer.
std::variant<int32_t, float> ParseNumber(int line, const std::string& token) {
  errno = 0;
  char* end = nullptr;
  if (token.find_first_of(".eE") != std::string::npos) {
    const float value = std::strtof(token.c_str(), &end);
    if (*end != '\0' || end == token.c_str()) Malformed(line, "'" + token + "' is not a number");
    if (errno == ERANGE && std::isinf(value)) Malformed(line, "'" + token + "' is out of range");
    return value;
  }
  const long long value = std::strtoll(token.c_str(), &end, 10);
  if (*end != '\0' || end == token.c_str()) Malformed(line, "'" + token + "' is not a number");
  if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
    Malformed(line, "'" + token + "' is out of range");
  return static_cast<int32_t>(value);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits a line into its name and arguments; nothing when it holds no call.
bool ParseLine(int line, const std::string& source, Call& call) {
  std::vector<Argument> tokens;
  std::string name;
  size_t i = 0;
  for (;;) {
    while (i < source.size() && IsBlank(source[i])) ++i;
    if (i == source.size() || source[i] == '#') break;
    if (source[i] == '"') {
      std::string text;
      ++i;
      for (;;) {
        if (i == source.size()) Malformed(line, "text without its closing quote");
        const char c = source[i++];
        if (c == '"') break;
        if (c != '\\') {
          text += c;
          continue;
        }
        if (i == source.size()) Malformed(line, "text without its closing quote");
        const char escape = source[i++];
        if (escape == '"' || escape == '\\') {
          text += escape;
        } else if (escape == 'x' && i + 1 < source.size() && HexDigit(source[i]) >= 0 &&
                   HexDigit(source[i + 1]) >= 0) {
          text += static_cast<char>(HexDigit(source[i]) * 16 + HexDigit(source[i + 1]));
          i += 2;
        } else {
          Malformed(line, std::string("unknown escape \\") + escape + " in a text");
        }
      }
      if (i < source.size() && !IsBlank(source[i]) && source[i] != '#')
        Malformed(line, "a text must be followed by a blank");
      if (name.empty()) Malformed(line, "a line must begin with an operation's name");
      tokens.push_back(Text{text});
      continue;
    }
    const size_t start = i;
    while (i < source.size() && !IsBlank(source[i]) && source[i] != '#') ++i;
    const std::string token = source.substr(start, i - start);
    if (token.find('"') != std::string::npos) Malformed(line, "stray quote in '" + token + "'");
    if (name.empty()) {
      name = token;
      continue;
    }
    tokens.push_back(Word{token});
  }
  if (name.empty()) return false;
  call = Call{line, name, std::move(tokens)};
  return true;
}

// Argument access, with the kind of argument checked.
struct Arguments {
  const Call& call;

  void Count(size_t n) const { Count(n, n); }
  void Count(size_t least, size_t most) const {
    const size_t n = call.arguments.size();
    if (n < least || n > most) {
      std::string wanted = std::to_string(least);
      if (most != least) wanted += " to " + std::to_string(most);
      Malformed(call.line, call.name + " takes " + wanted + " argument" + (most == 1 ? "" : "s") +
                               ", not " + std::to_string(n));
    }
  }
  [[noreturn]] void Wrong(size_t i, const char* kind) const {
    Malformed(call.line, call.name + ": argument " + std::to_string(i + 1) + " must be " + kind);
  }
  std::variant<int32_t, float> Number(size_t i) const {
    if (const Word* v = std::get_if<Word>(&call.arguments[i])) return ParseNumber(call.line, v->value);
    Wrong(i, "a number");
  }
  // A number that the tool itself takes (a line end flag, a buffer size):
  // an integer only.
  int32_t Whole(size_t i) const {
    const auto number = Number(i);
    if (const int32_t* v = std::get_if<int32_t>(&number)) return *v;
    Wrong(i, "an integer");
  }
  // An integer argument of an operation: a real is rounded to the nearest
  // integer, halves to even, and must fit 16 bits (a run-time overflow).
  int32_t Integer(size_t i) const {
    const auto number = Number(i);
    if (const int32_t* v = std::get_if<int32_t>(&number)) return *v;
    const long double value = std::get<float>(number);
    if (!(value >= -32768.5L && value < 32767.5L)) RaiseError(6);
    return static_cast<int32_t>(std::nearbyint(value));
  }
  long double Real(size_t i) const {
    const auto number = Number(i);
    if (const int32_t* v = std::get_if<int32_t>(&number)) return *v;
    return std::get<float>(number);
  }
  const std::string& String(size_t i) const {
    if (const Text* v = std::get_if<Text>(&call.arguments[i])) return v->value;
    Wrong(i, "a text in double quotes");
  }
  const std::string& Name(size_t i) const {
    if (const Word* v = std::get_if<Word>(&call.arguments[i])) return v->value;
    if (const Text* v = std::get_if<Text>(&call.arguments[i])) return v->value;
    Wrong(i, "a name");
  }
};

bool PasteModeByName(const std::string& name, PasteMode& mode) {
  static const struct {
    const char* name;
    PasteMode mode;
  } modes[] = {{"Or", PasteMode::Or},
               {"And", PasteMode::And},
               {"CopyInverted", PasteMode::CopyInverted},
               {"Copy", PasteMode::Copy},
               {"Xor", PasteMode::Xor}};
  for (const auto& m : modes)
    if (name == m.name) return mode = m.mode, true;
  // The numeric codes 0 to 4 name the same modes.
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '4') return mode = static_cast<PasteMode>(name[0] - '0'), true;
  return false;
}

// Argument kinds of each operation: i integer (a real is rounded), w whole
// number (integers only), r number, t text, n name; those after '|' may be
// left out.
struct Signature {
  const char* name;
  const char* kinds;
};
constexpr Signature Signatures[] = {
    {"PlotPoint", "rri"},       {"DrawLine", "iiiii"},    {"FillBox", "iiiii"},
    {"SetPaletteEntry", "iiii"}, {"ResetPalette", ""},     {"SetGraphicsMode", ""},
    {"ReadPixelByte", "r"},     {"WritePixelByte", "ri"}, {"DrawCircle", "iiri"},
    {"DrawArc", "iirirr"},      {"FloodFill", "iiii"},    {"CopyRect", "iiii|w"},
    {"PasteRect", "iin"},       {"SetTextMode", ""},      {"SetTextGeometry", "ii"},
    {"ClearScreen", ""},        {"MoveCursor", "ii"},     {"SetTextColour", "i"},
    {"PrintText", "tw"},        {"ReadCellCode", "ii"},   {"PollKey", ""},
    {"ReadClock", ""},          {"Random", ""},           {"SeedRandom", "r"},
    {"RoundToInteger", "r"},    {"Floor", "r"},           {"Key", "n"},
    {"Dump", "n"},
};

// Checks a call's arguments before anything runs, so a malformed script
// does nothing at all.
void CheckCall(const Call& call) {
  const Signature* signature = nullptr;
  for (const Signature& s : Signatures)
    if (call.name == s.name) signature = &s;
  if (!signature) Malformed(call.line, "unknown operation '" + call.name + "'");
  const std::string kinds = signature->kinds;
  const size_t optional = kinds.find('|');
  const std::string all = optional == std::string::npos ? kinds : kinds.substr(0, optional) + kinds.substr(optional + 1);
  const Arguments a{call};
  a.Count(optional == std::string::npos ? all.size() : optional, all.size());
  for (size_t i = 0; i < call.arguments.size(); ++i) {
    switch (all[i]) {
      case 'i':
      case 'r': a.Real(i); break;
      case 'w': a.Whole(i); break;
      case 't': a.String(i); break;
      default: a.Name(i); break;
    }
  }
  const std::string& n = call.name;
  if (n == "CopyRect" && call.arguments.size() == 5 && a.Whole(4) < 0)
    Malformed(call.line, "CopyRect: the buffer size must not be negative");
  PasteMode mode;
  if (n == "PasteRect" && !PasteModeByName(a.Name(2), mode))
    Malformed(call.line, "PasteRect: unknown mode '" + a.Name(2) + "' (Or, And, CopyInverted, Copy, Xor)");
  if (n == "PrintText" && a.Whole(1) != 0 && a.Whole(1) != 1)
    Malformed(call.line, "PrintText: the line end must be 0 or 1");
  std::string key;
  if (n == "Key" && !KeyFromName(a.Name(0), key)) Malformed(call.line, "unknown key '" + a.Name(0) + "'");
  if (n == "Dump" && a.Name(0).empty()) Malformed(call.line, "Dump needs a file prefix");
}

void WriteFile(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) throw ScriptError{"cannot write " + path};
}

void Dump(const std::string& prefix) {
  WriteFile(prefix + ".screen", GraphicsScreen, sizeof GraphicsScreen);
  WriteFile(prefix + ".palette", Palette, sizeof Palette);
  const bool text = ShownScreen == ScreenKind::Text;
  const std::string textPath = prefix + ".text";
  if (text) {
    std::vector<uint8_t> cells;
    for (int i = 0; i < TextCols * TextRows; ++i) {
      cells.push_back(TextScreen[i].code);
      cells.push_back(TextScreen[i].attribute);
    }
    WriteFile(textPath, cells.data(), cells.size());
  } else {
    std::remove(textPath.c_str());  // no stale text beside a graphics dump
  }
  std::printf("mode %s %dx%d cursor %d %d colour %d\n", text ? "text" : "graphics", text ? TextCols : 40,
              text ? TextRows : 25, CursorRow, CursorCol, TextColour);
}

// A generator value, seed / 2^24, with all its digits: at most 24 after the
// point, trailing zeros left out ("0.5", "0.705547511577606201171875").
std::string ExactDecimal(float value) {
  char digits[64];
  std::snprintf(digits, sizeof digits, "%.24f", static_cast<double>(value));
  std::string text = digits;
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

// The one block buffer of CopyRect and PasteRect.
std::vector<uint8_t> Block(2004, 0);

void RunCall(const Call& call) {
  const Arguments a{call};
  const std::string& n = call.name;
  if (n == "PlotPoint") {
    PlotPoint(a.Real(0), a.Real(1), a.Integer(2));
  } else if (n == "DrawLine") {
    DrawLine(a.Integer(0), a.Integer(1), a.Integer(2), a.Integer(3), a.Integer(4));
  } else if (n == "FillBox") {
    FillBox(a.Integer(0), a.Integer(1), a.Integer(2), a.Integer(3), a.Integer(4));
  } else if (n == "SetPaletteEntry") {
    SetPaletteEntry(a.Integer(0), a.Integer(1), a.Integer(2), a.Integer(3));
  } else if (n == "ResetPalette") {
    ResetPalette();
  } else if (n == "SetGraphicsMode") {
    SetGraphicsMode();
  } else if (n == "ReadPixelByte") {
    std::printf("%d\n", ReadPixelByte(a.Real(0)));
  } else if (n == "WritePixelByte") {
    WritePixelByte(a.Real(0), a.Integer(1));
  } else if (n == "DrawCircle") {
    DrawCircle(a.Integer(0), a.Integer(1), a.Real(2), a.Integer(3));
  } else if (n == "DrawArc") {
    DrawArc(a.Integer(0), a.Integer(1), a.Real(2), a.Integer(3), a.Real(4), a.Real(5));
  } else if (n == "FloodFill") {
    FloodFill(a.Integer(0), a.Integer(1), a.Integer(2), a.Integer(3));
  } else if (n == "CopyRect") {
    const size_t bytes = call.arguments.size() == 5 ? static_cast<size_t>(a.Whole(4)) : 2004;
    // The largest block, the whole screen, takes 4 + 64,000 bytes: a larger
    // buffer is only that large in fact.
    Block.assign(std::clamp<size_t>(bytes, 4, 4 + ScreenWidth * ScreenHeight), 0);
    CopyRect(a.Integer(0), a.Integer(1), a.Integer(2), a.Integer(3), Block.data(), bytes);
  } else if (n == "PasteRect") {
    PasteMode mode = PasteMode::Copy;
    PasteModeByName(a.Name(2), mode);
    PasteRect(a.Integer(0), a.Integer(1), Block.data(), mode);
  } else if (n == "SetTextMode") {
    SetTextMode();
  } else if (n == "SetTextGeometry") {
    SetTextGeometry(a.Integer(0), a.Integer(1));
  } else if (n == "ClearScreen") {
    ClearScreen();
  } else if (n == "MoveCursor") {
    MoveCursor(a.Integer(0), a.Integer(1));
  } else if (n == "SetTextColour") {
    SetTextColour(a.Integer(0));
  } else if (n == "PrintText") {
    PrintText(a.String(0), a.Whole(1) == 1);
  } else if (n == "ReadCellCode") {
    std::printf("%d\n", ReadCellCode(a.Integer(0), a.Integer(1)));
  } else if (n == "PollKey") {
    std::string line;
    for (char c : PollKey()) line += (line.empty() ? "" : " ") + std::to_string(static_cast<uint8_t>(c));
    std::printf("%s\n", line.c_str());
  } else if (n == "ReadClock") {
    std::printf("%.2f\n", ReadClock());
  } else if (n == "Random") {
    std::printf("%s\n", ExactDecimal(Random()).c_str());
  } else if (n == "SeedRandom") {
    SeedRandom(static_cast<double>(a.Real(0)));
  } else if (n == "RoundToInteger") {
    std::printf("%d\n", RoundToInteger(a.Real(0)));
  } else if (n == "Floor") {
    std::printf("%.0Lf\n", Floor(a.Real(0)) + 0.0L);
  } else if (n == "Key") {
    std::string text;
    KeyFromName(a.Name(0), text);
    PushKey(text);
  } else if (n == "Dump") {
    Dump(a.Name(0));
  }
  std::fflush(stdout);
}

std::vector<Call> ReadScript(std::istream& in, const std::string& name) {
  std::vector<Call> calls;
  std::string source;
  for (int line = 1; std::getline(in, source); ++line) {
    Call call;
    if (!ParseLine(line, source, call)) continue;
    CheckCall(call);
    calls.push_back(std::move(call));
  }
  if (in.bad()) throw ScriptError{"cannot read " + name};
  return calls;
}

int Usage() {
  std::fprintf(stderr, "usage: surface-script [--live SECONDS] [FILE]   (--help for the script format)\n");
  return 2;
}

constexpr const char* HelpText =
    "usage: surface-script [--live SECONDS] [FILE]\n"
    "Runs a script of surface calls (FILE or standard input), one call a line:\n"
    "the operation's name, then its arguments separated by blanks. A number with\n"
    "a point or an exponent is a real (single precision), otherwise an integer; a\n"
    "real for an integer argument is rounded, halves to even. Texts in double\n"
    "quotes with \\\" \\\\ and \\xHH escapes. '#' begins a comment (not inside a text).\n"
    "  PlotPoint x y colour | DrawLine x1 y1 x2 y2 colour | FillBox x1 y1 x2 y2 colour\n"
    "  SetPaletteEntry index r g b | ResetPalette | SetGraphicsMode\n"
    "  ReadPixelByte address | WritePixelByte address value\n"
    "  DrawCircle cx cy radius colour | DrawArc cx cy radius colour start end\n"
    "  FloodFill x y paint border | CopyRect x1 y1 x2 y2 [BYTES] (default 2004)\n"
    "  PasteRect x y Or|And|CopyInverted|Copy|Xor (or the code 0..4)\n"
    "  SetTextMode | SetTextGeometry cols rows | ClearScreen | MoveCursor row col\n"
    "  SetTextColour c | PrintText \"text\" 0|1 | ReadCellCode row col\n"
    "  PollKey | ReadClock | Random | SeedRandom t | RoundToInteger x | Floor x\n"
    "  Key esc|enter|space|CHAR|f1..f12|up|down|left|right\n"
    "  Dump PREFIX   writes PREFIX.screen (65536 bytes), PREFIX.palette (768 bytes)\n"
    "                and on a text screen PREFIX.text (code, attribute per cell);\n"
    "                prints: mode graphics|text COLSxROWS cursor ROW COL colour C\n"
    "Results, one a line: integers; ReadClock as seconds with two decimals; Random\n"
    "exactly (seed / 2^24, all digits); PollKey as character codes (\"27\", \"0 72\",\n"
    "an empty line for no key). Exit status: 0, the error number after a run-time\n"
    "error (report on standard error), 2 for a malformed script.\n";

}  // namespace

int main(int argc, char** argv) {
  bool live = false;
  double seconds = 0;
  int next = 1;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(HelpText, stdout);
    return 0;
  }
  if (next < argc && std::strcmp(argv[next], "--live") == 0) {
    if (next + 1 >= argc) return Usage();
    char* end = nullptr;
    seconds = std::strtod(argv[next + 1], &end);
    if (*argv[next + 1] == '\0' || *end != '\0' || !(seconds >= 0 && seconds <= 86400)) {
      std::fprintf(stderr, "surface-script: SECONDS must be a number from 0 to 86400\n");
      return 2;
    }
    live = true;
    next += 2;
  }
  if (argc - next > 1 || (next < argc && argv[next][0] == '-' && argv[next][1] != '\0')) return Usage();

  std::vector<Call> calls;
  try {
    if (next < argc && std::strcmp(argv[next], "-") != 0) {
      std::ifstream file(argv[next]);
      if (!file) {
        std::fprintf(stderr, "surface-script: cannot open %s: %s\n", argv[next], std::strerror(errno));
        return 2;
      }
      calls = ReadScript(file, argv[next]);
    } else {
      calls = ReadScript(std::cin, "standard input");
    }
  } catch (const ScriptError& error) {
    std::fprintf(stderr, "surface-script: %s\n", error.message.c_str());
    return 2;
  }

  if (live)
    StartLivePlatform();
  else
    StartHeadlessPlatform(HeadlessOptions{});
  int status = 0;
  int line = 0;
  try {
    for (const Call& call : calls) {
      line = call.line;
      RunCall(call);
    }
    if (live) {
      // Let the virtual clock run; the live platform holds it to the wall
      // clock and shows the screen meanwhile.
      line = 0;
      const int64_t until = VirtualNanos + static_cast<int64_t>(seconds * 1e9);
      while (VirtualNanos < until) Charge(1'000'000);
    }
  } catch (const ProgramEnd& end) {
    status = end.status;
    if (line > 0) std::fprintf(stderr, "surface-script: stopped at line %d\n", line);
  } catch (const ScriptError& error) {
    std::fprintf(stderr, "surface-script: line %d: %s\n", line, error.message.c_str());
    status = 2;
  }
  StopPlatform(status);
  return status;
}
