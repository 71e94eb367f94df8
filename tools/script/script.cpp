// surface-script's language: the reader of a script, the one table of its
// operations (name, argument kinds, help, what the call does) and the runner.
#include "tools/script/script.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/machine.h"
#include "platform/screen.h"
#include "surface/graphics.h"
#include "surface/text.h"

namespace {

constexpr int ErrorOverflow = 6;
constexpr size_t BlockBytes = 2004;  // the block buffer unless CopyRect gives a size
constexpr size_t LargestBlock = 4 + ScreenWidth * ScreenHeight;  // the whole screen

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
bool ParseLine(int line, const std::string& source, ScriptCall& call) {
  std::vector<ScriptArgument> tokens;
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
      tokens.push_back(ScriptText{text});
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
    tokens.push_back(ScriptWord{token});
  }
  if (name.empty()) return false;
  call = ScriptCall{line, name, std::move(tokens)};
  return true;
}

// Argument access, with the kind of argument checked.
struct Arguments {
  const ScriptCall& call;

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
  [[noreturn]] void Refused(const std::string& what) const { Malformed(call.line, call.name + what); }
  std::variant<int32_t, float> Number(size_t i) const {
    if (const ScriptWord* v = std::get_if<ScriptWord>(&call.arguments[i])) return ParseNumber(call.line, v->value);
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
    if (!(value >= -32768.5L && value < 32767.5L)) RaiseError(ErrorOverflow);
    return static_cast<int32_t>(std::nearbyint(value));
  }
  long double Real(size_t i) const {
    const auto number = Number(i);
    if (const int32_t* v = std::get_if<int32_t>(&number)) return *v;
    return std::get<float>(number);
  }
  const std::string& String(size_t i) const {
    if (const ScriptText* v = std::get_if<ScriptText>(&call.arguments[i])) return v->value;
    Wrong(i, "a text in double quotes");
  }
  const std::string& Name(size_t i) const {
    if (const ScriptWord* v = std::get_if<ScriptWord>(&call.arguments[i])) return v->value;
    if (const ScriptText* v = std::get_if<ScriptText>(&call.arguments[i])) return v->value;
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

// What a call runs with: where its results go, and the one block buffer of
// CopyRect and PasteRect.
struct Run {
  const ScriptOutput& output;
  std::vector<uint8_t> block = std::vector<uint8_t>(BlockBytes, 0);

  void Print(const std::string& line) const { output.print(line); }
  void PrintInteger(long long value) const { Print(std::to_string(value)); }
};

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

std::string Formatted(const char* format, long double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// PREFIX.screen, PREFIX.palette and, on a text screen, PREFIX.text; then the
// screen's mode, grid, cursor and colour as one result line.
void Dump(const std::string& prefix, const Run& run) {
  run.output.writeFile(prefix + ".screen", GraphicsScreen, sizeof GraphicsScreen);
  run.output.writeFile(prefix + ".palette", Palette, sizeof Palette);
  const bool text = ShownScreen == ScreenKind::Text;
  const std::string textPath = prefix + ".text";
  if (text) {
    std::vector<uint8_t> cells;
    for (int i = 0; i < TextCols * TextRows; ++i) {
      cells.push_back(TextScreen[i].code);
      cells.push_back(TextScreen[i].attribute);
    }
    run.output.writeFile(textPath, cells.data(), cells.size());
  } else {
    run.output.removeFile(textPath);  // no stale text beside a graphics dump
  }
  run.Print(std::string("mode ") + (text ? "text " : "graphics ") + std::to_string(text ? TextCols : 40) + "x" +
            std::to_string(text ? TextRows : 25) + " cursor " + std::to_string(CursorRow) + " " +
            std::to_string(CursorCol) + " colour " + std::to_string(TextColour));
}

// Argument kinds, one letter an argument; those after '|' may be left out:
//   i  integer (a real is rounded, halves to even)   r  number
//   w  whole number (an integer only)                 t  text in double quotes
//   n  name (a word or a text)
// and the arguments the tool itself reads, checked before the script runs:
//   b  line end, 0 or 1                               s  buffer size, not negative
//   m  paste mode: Or, And, CopyInverted, Copy, Xor or its code 0 to 4
//   k  key name (KeyFromName)                         p  file prefix, not empty
struct Operation {
  const char* name;
  const char* kinds;
  const char* help;   // the arguments as --help shows them
  bool helpJoined;    // --help shows it on the line of the one before
  void (*run)(const Arguments& a, Run& run);
};

const Operation Operations[] = {
    {"PlotPoint", "rri", "x y colour", false,
     [](const Arguments& a, Run&) { PlotPoint(a.Real(0), a.Real(1), a.Integer(2)); }},
    {"DrawLine", "iiiii", "x1 y1 x2 y2 colour", true,
     [](const Arguments& a, Run&) { DrawLine(a.Integer(0), a.Integer(1), a.Integer(2), a.Integer(3), a.Integer(4)); }},
    {"FillBox", "iiiii", "x1 y1 x2 y2 colour", true,
     [](const Arguments& a, Run&) { FillBox(a.Integer(0), a.Integer(1), a.Integer(2), a.Integer(3), a.Integer(4)); }},
    {"SetPaletteEntry", "iiii", "index r g b", false,
     [](const Arguments& a, Run&) { SetPaletteEntry(a.Integer(0), a.Integer(1), a.Integer(2), a.Integer(3)); }},
    {"ResetPalette", "", "", true, [](const Arguments&, Run&) { ResetPalette(); }},
    {"SetGraphicsMode", "", "", true, [](const Arguments&, Run&) { SetGraphicsMode(); }},
    {"ReadPixelByte", "r", "address", false,
     [](const Arguments& a, Run& run) { run.PrintInteger(ReadPixelByte(a.Real(0))); }},
    {"WritePixelByte", "ri", "address value", true,
     [](const Arguments& a, Run&) { WritePixelByte(a.Real(0), a.Integer(1)); }},
    {"DrawCircle", "iiri", "cx cy radius colour", false,
     [](const Arguments& a, Run&) { DrawCircle(a.Integer(0), a.Integer(1), a.Real(2), a.Integer(3)); }},
    {"DrawArc", "iirirr", "cx cy radius colour start end", true,
     [](const Arguments& a, Run&) {
       DrawArc(a.Integer(0), a.Integer(1), a.Real(2), a.Integer(3), a.Real(4), a.Real(5));
     }},
    {"FloodFill", "iiii", "x y paint border", false,
     [](const Arguments& a, Run&) { FloodFill(a.Integer(0), a.Integer(1), a.Integer(2), a.Integer(3)); }},
    {"CopyRect", "iiii|s", "x1 y1 x2 y2 [BYTES] (default 2004)", true,
     [](const Arguments& a, Run& run) {
       const size_t bytes = a.call.arguments.size() == 5 ? static_cast<size_t>(a.Whole(4)) : BlockBytes;
       // The largest block, the whole screen, takes 4 + 64,000 bytes: a larger
       // buffer is only that large in fact.
       run.block.assign(std::clamp<size_t>(bytes, 4, LargestBlock), 0);
       CopyRect(a.Integer(0), a.Integer(1), a.Integer(2), a.Integer(3), run.block.data(), bytes);
     }},
    {"PasteRect", "iim", "x y Or|And|CopyInverted|Copy|Xor (or the code 0..4)", false,
     [](const Arguments& a, Run& run) {
       PasteMode mode = PasteMode::Copy;
       PasteModeByName(a.Name(2), mode);
       PasteRect(a.Integer(0), a.Integer(1), run.block.data(), mode);
     }},
    {"SetTextMode", "", "", false, [](const Arguments&, Run&) { SetTextMode(); }},
    {"SetTextGeometry", "ii", "cols rows", true,
     [](const Arguments& a, Run&) { SetTextGeometry(a.Integer(0), a.Integer(1)); }},
    {"ClearScreen", "", "", true, [](const Arguments&, Run&) { ClearScreen(); }},
    {"MoveCursor", "ii", "row col", true, [](const Arguments& a, Run&) { MoveCursor(a.Integer(0), a.Integer(1)); }},
    {"SetTextColour", "i", "c", false, [](const Arguments& a, Run&) { SetTextColour(a.Integer(0)); }},
    {"PrintText", "tb", "\"text\" 0|1", true,
     [](const Arguments& a, Run&) { PrintText(a.String(0), a.Whole(1) == 1); }},
    {"ReadCellCode", "ii", "row col", true,
     [](const Arguments& a, Run& run) { run.PrintInteger(ReadCellCode(a.Integer(0), a.Integer(1))); }},
    {"PollKey", "", "", false,
     [](const Arguments&, Run& run) {
       std::string line;
       for (char c : PollKey()) line += (line.empty() ? "" : " ") + std::to_string(static_cast<uint8_t>(c));
       run.Print(line);
     }},
    {"ReadClock", "", "", true, [](const Arguments&, Run& run) { run.Print(Formatted("%.2Lf", ReadClock())); }},
    {"Random", "", "", true, [](const Arguments&, Run& run) { run.Print(ExactDecimal(Random())); }},
    {"SeedRandom", "r", "t", true, [](const Arguments& a, Run&) { SeedRandom(static_cast<double>(a.Real(0))); }},
    {"RoundToInteger", "r", "x", true,
     [](const Arguments& a, Run& run) { run.PrintInteger(RoundToInteger(a.Real(0))); }},
    {"Floor", "r", "x", true, [](const Arguments& a, Run& run) { run.Print(Formatted("%.0Lf", Floor(a.Real(0)) + 0.0L)); }},
    {"Key", "k", "esc|enter|space|CHAR|f1..f12|up|down|left|right", false,
     [](const Arguments& a, Run&) {
       std::string key;
       KeyFromName(a.Name(0), key);
       PushKey(key);
     }},
    {"Dump", "p",
     "PREFIX   writes PREFIX.screen (65536 bytes), PREFIX.palette (768 bytes)\n"
     "                and on a text screen PREFIX.text (code, attribute per cell);\n"
     "                prints: mode graphics|text COLSxROWS cursor ROW COL colour C",
     false, [](const Arguments& a, Run& run) { Dump(a.Name(0), run); }},
};

const Operation* FindOperation(const std::string& name) {
  for (const Operation& op : Operations)
    if (name == op.name) return &op;
  return nullptr;
}

// Checks one argument against its kind.
void CheckArgument(const Arguments& a, size_t i, char kind) {
  switch (kind) {
    case 'i':
    case 'r': a.Real(i); break;
    case 'w': a.Whole(i); break;
    case 't': a.String(i); break;
    case 'n': a.Name(i); break;
    case 'b':
      if (a.Whole(i) != 0 && a.Whole(i) != 1) a.Refused(": the line end must be 0 or 1");
      break;
    case 's':
      if (a.Whole(i) < 0) a.Refused(": the buffer size must not be negative");
      break;
    case 'm': {
      PasteMode mode;
      if (!PasteModeByName(a.Name(i), mode))
        a.Refused(": unknown mode '" + a.Name(i) + "' (Or, And, CopyInverted, Copy, Xor)");
      break;
    }
    case 'k': {
      std::string key;
      if (!KeyFromName(a.Name(i), key)) Malformed(a.call.line, "unknown key '" + a.Name(i) + "'");
      break;
    }
    case 'p':
      if (a.Name(i).empty()) a.Refused(" needs a file prefix");
      break;
  }
}

// Checks a call's arguments before anything runs, so a malformed script
// does nothing at all.
void CheckCall(const ScriptCall& call) {
  const Operation* op = FindOperation(call.name);
  if (!op) Malformed(call.line, "unknown operation '" + call.name + "'");
  const std::string kinds = op->kinds;
  const size_t optional = kinds.find('|');
  const std::string all = optional == std::string::npos ? kinds : kinds.substr(0, optional) + kinds.substr(optional + 1);
  const Arguments a{call};
  a.Count(optional == std::string::npos ? all.size() : optional, all.size());
  for (size_t i = 0; i < call.arguments.size(); ++i) CheckArgument(a, i, all[i]);
}

// One line without its end into `line`; false at the end of the input.
// `read` counts the script's bytes so far, against MaxScriptBytes.
bool ReadLine(std::istream& in, int number, std::string& line, size_t& read) {
  line.clear();
  bool any = false;
  char c;
  while (in.get(c)) {
    any = true;
    if (++read > MaxScriptBytes)
      throw ScriptError{"the script is longer than " + std::to_string(MaxScriptBytes) + " bytes"};
    if (c == '\n') return true;
    if (line.size() == MaxScriptLineBytes)
      Malformed(number, "longer than " + std::to_string(MaxScriptLineBytes) + " bytes");
    line += c;
  }
  return any;
}

}  // namespace

std::vector<ScriptCall> ParseScript(std::istream& in, const std::string& name) {
  std::vector<ScriptCall> calls;
  std::string source;
  size_t read = 0;
  for (int line = 1; ReadLine(in, line, source, read); ++line) {
    ScriptCall call;
    if (!ParseLine(line, source, call)) continue;
    CheckCall(call);
    calls.push_back(std::move(call));
  }
  if (in.bad()) throw ScriptError{"cannot read " + name};
  return calls;
}

bool RunScript(const std::vector<ScriptCall>& calls, const ScriptOutput& output, ScriptStop& stop) {
  Run run{output};
  int line = 0;
  try {
    for (const ScriptCall& call : calls) {
      line = call.line;
      FindOperation(call.name)->run(Arguments{call}, run);
    }
  } catch (const ProgramEnd& end) {
    stop = ScriptStop{line, end.status, ""};
    return false;
  } catch (const ScriptError& error) {
    stop = ScriptStop{line, 2, error.message};
    return false;
  }
  return true;
}

std::string ScriptHelp() {
  std::string help =
      "usage: surface-script [--live SECONDS] [FILE]\n"
      "Runs a script of surface calls (FILE or standard input), one call a line:\n"
      "the operation's name, then its arguments separated by blanks. A number with\n"
      "a point or an exponent is a real (single precision), otherwise an integer; a\n"
      "real for an integer argument is rounded, halves to even. Texts in double\n"
      "quotes with \\\" \\\\ and \\xHH escapes. '#' begins a comment (not inside a text).\n";
  for (size_t i = 0; i < std::size(Operations); ++i) {
    const Operation& op = Operations[i];
    help += op.helpJoined ? " | " : (i == 0 ? "  " : "\n  ");
    help += op.name;
    if (op.help[0] != '\0') help += std::string(" ") + op.help;
  }
  help +=
      "\n"
      "Results, one a line: integers; ReadClock as seconds with two decimals; Random\n"
      "exactly (seed / 2^24, all digits); PollKey as character codes (\"27\", \"0 72\",\n"
      "an empty line for no key). Exit status: 0, the error number after a run-time\n"
      "error (report on standard error), 2 for a malformed script.\n";
  return help;
}
