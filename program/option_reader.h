// The command-line reader of QUOX.EXE and quox-capture: the forms an option
// takes, its values' formats, and the lines that say what is wrong, in the
// same words in both programs.
//
// An option that takes a value has it as the next argument or after '='
// (`--out DIR`, `--out=DIR`); a flag takes none and refuses `--flag=x`.
// Numbers are decimal digits alone: no sign, exponent, hexadecimal, space or
// other character. A whole number is digits (`0`, `70`); a number of seconds
// is digits, then optionally a point and digits (`5`, `0.25`; not `.5`, `5.`,
// `1e3`, `0x10`, ` 5` or `+5`).
//
// A parser reads the whole command line and returns what it found: the
// options, or the line of the first wrong one (which wins over --help).
#pragma once

#include <string>
#include <vector>

struct KnownOption {
  const char* name;  // "--out", or a short name such as "-h"
  bool takesValue;
};

// One option as given, its value read.
struct OptionWord {
  std::string name;   // "--out"
  std::string value;  // "" for a flag
};

struct OptionWords {
  std::vector<OptionWord> words;  // in order, up to the first wrong argument
  std::string error;              // that argument's line; empty when none was wrong
};

// Splits the arguments after the program's name into options by `known`.
// An argument that is no option of `known`, a flag given a value and an
// option without one end the reading with their line.
OptionWords ReadOptionWords(const std::vector<std::string>& args, const std::vector<KnownOption>& known);

// A whole number from `low` to `high` (neither below 0).
bool ReadWholeNumber(const std::string& text, int low, int high, int& value);
// A number of seconds from `low` to `high`, in the format above.
bool ReadSeconds(const std::string& text, double low, double high, double& value);

// "WIDTHxHEIGHT", both whole numbers within their bounds.
struct SizeRange {
  int minWidth, minHeight, maxWidth, maxHeight;
  bool even = false;  // both sides even
};
bool ReadSize(const std::string& text, const SizeRange& range, int& width, int& height);

// The lines for wrong values (without the program's name).
std::string WantsWholeNumber(const OptionWord& word, int low, int high);
std::string WantsSeconds(const OptionWord& word, double low, double high);
std::string WantsSize(const OptionWord& word, const SizeRange& range);
std::string WantsText(const OptionWord& word, const std::string& what);  // "--out needs a folder"

// `program: line` on stderr; the status of a wrong option, 2.
int OptionError(const char* program, const std::string& line);
// The usage or version text on stdout: status 0, or 1 with one line on
// stderr when it cannot be written whole.
int WriteUsage(const char* program, const std::string& text);
