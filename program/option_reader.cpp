/*
 * Turns command-line words into checked values without knowing what an option means.
 * ReadOptionWords splits the arguments against the caller's table and stops at the first bad one,
 * keeping the words before it. The caller then passes each value to a Read function, and on
 * refusal builds the line with the matching Wants function. The Read functions write their results
 * only on success, so a refused value leaves the caller's default alone.
 */
#include "program/option_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

const KnownOption* FindOption(const std::vector<KnownOption>& known, const std::string& name) {
  for (const KnownOption& option : known)
    if (name == option.name) return &option;
  return nullptr;
}

// A bound as the lines write it: 3600, 0.5.
std::string Number(double value) {
  // Whole values avoid %g, which would write 3600000 as 3.6e+06. The 1e15 limit keeps the cast
  // within long long.
  if (value == std::floor(value) && std::fabs(value) < 1e15) return std::to_string(static_cast<long long>(value));
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string Quoted(const std::string& value) { return "'" + value + "'"; }

}  // namespace

OptionWords ReadOptionWords(const std::vector<std::string>& args, const std::vector<KnownOption>& known) {
  OptionWords read;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty argument and a lone dash are refused here too.
    if (arg.size() < 2 || arg[0] != '-') {
      read.error = "unexpected argument " + Quoted(arg) + " (see --help)";
      return read;
    }
    OptionWord word{arg, {}};
    bool hasValue = false;
    // Only long names split, at the first '=': --out=a=b has the value a=b, while -h=x stays whole
    // and is looked up under that name.
    if (arg.rfind("--", 0) == 0) {
      if (const size_t eq = arg.find('='); eq != std::string::npos) {
        word.name = arg.substr(0, eq);
        word.value = arg.substr(eq + 1);
        hasValue = true;
      }
    }
    const KnownOption* option = FindOption(known, word.name);
    if (!option) {
      read.error = "unknown option " + Quoted(word.name) + " (see --help)";
      return read;
    }
    if (option->takesValue && !hasValue) {
      if (i + 1 >= args.size()) {
        read.error = "option " + word.name + " needs a value";
        return read;
      }
      // Taken as it stands, even with a leading dash: --card --help makes --help the card's name.
      // The index moves on, so the value is not read again as an option.
      word.value = args[++i];
    } else if (!option->takesValue && hasValue) {
      read.error = "option " + word.name + " takes no value";
      return read;
    }
    read.words.push_back(std::move(word));
  }
  return read;
}

bool ReadWholeNumber(const std::string& text, int low, int high, int& value) {
  if (text.empty()) return false;
  long long number = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    number = number * 10 + (c - '0');
    // With a high of 480, the text 4800 passes 4, 48 and 480 and stops at 4800.
    if (number > high) return false;  // also keeps a long run of digits from overflowing
  }
  if (number < low) return false;
  value = static_cast<int>(number);
  return true;
}

bool ReadSeconds(const std::string& text, double low, double high, double& value) {
  size_t i = 0;
  while (i < text.size() && IsDigit(text[i])) ++i;
  if (i == 0) return false;
  if (i < text.size()) {
    if (text[i] != '.' || i + 1 == text.size()) return false;
    for (++i; i < text.size(); ++i)
      if (!IsDigit(text[i])) return false;
  }
  // Digits and a point only: strtod reads them in any locale the program has
  // (it sets none), correctly rounded.
  const double seconds = std::strtod(text.c_str(), nullptr);
  // A digit run too long for a double comes back from strtod as infinity, which a finite upper
  // bound refuses.
  if (!(seconds >= low && seconds <= high)) return false;
  value = seconds;
  return true;
}

bool ReadSize(const std::string& text, const SizeRange& range, int& width, int& height) {
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  // Held apart until both sides pass, so a good width with a bad height changes nothing. In
  // 640x480x2 the height's text is 480x2, refused for its x.
  int w = 0, h = 0;
  if (!ReadWholeNumber(text.substr(0, x), range.minWidth, range.maxWidth, w) ||
      !ReadWholeNumber(text.substr(x + 1), range.minHeight, range.maxHeight, h))
    return false;
  if (range.even && (w % 2 || h % 2)) return false;
  width = w;
  height = h;
  return true;
}

std::string WantsWholeNumber(const OptionWord& word, int low, int high) {
  return word.name + " wants a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
         ", not " + Quoted(word.value);
}

std::string WantsSeconds(const OptionWord& word, double low, double high) {
  return word.name + " wants a number of seconds from " + Number(low) + " to " + Number(high) + ", not " +
         Quoted(word.value);
}

std::string WantsSize(const OptionWord& word, const SizeRange& range) {
  return word.name + " wants WIDTHxHEIGHT" + (range.even ? ", even numbers," : "") + " from " +
         std::to_string(range.minWidth) + "x" + std::to_string(range.minHeight) + " to " +
         std::to_string(range.maxWidth) + "x" + std::to_string(range.maxHeight) + ", not " + Quoted(word.value);
}

std::string WantsText(const OptionWord& word, const std::string& what) { return word.name + " needs " + what; }

int OptionError(const char* program, const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", program, line.c_str());
  return 2;
}

int WriteUsage(const char* program, const std::string& text) {
  // Cleared so that the message cannot name an older error.
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // Flushed first and in every case: buffered text may meet a full disk only here. errno is then
  // copied before fprintf can change it.
  if (std::fflush(stdout) != 0 || !written || std::ferror(stdout)) {
    const int error = errno;
    std::fprintf(stderr, "%s: cannot write to the standard output%s%s\n", program, error ? ": " : "",
                 error ? std::strerror(error) : "");
    return 1;
  }
  return 0;
}
