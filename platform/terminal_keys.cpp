// The terminal's bytes as keys in PollKey's form: characters, and the escape
// sequences of cursor, editing and function keys.
#include <algorithm>
#include <string>

#include "platform/keyboard.h"
#include "platform/terminal.h"

namespace {

// The key of a cursor or keypad letter (CSI x or SS3 x), or 0.
char LetterScan(char c) {
  switch (c) {
    case 'A': return ScanUp;
    case 'B': return ScanDown;
    case 'C': return ScanRight;
    case 'D': return ScanLeft;
    case 'H': return ScanHome;
    case 'F': return ScanEnd;
    case 'P': return ScanFunction(1);
    case 'Q': return ScanFunction(2);
    case 'R': return ScanFunction(3);
    case 'S': return ScanFunction(4);
    default: return 0;
  }
}

// The key of CSI n ~, or 0.
char TildeScan(int n) {
  switch (n) {
    case 1: case 7: return ScanHome;
    case 2: return ScanInsert;
    case 3: return ScanDelete;
    case 4: case 8: return ScanEnd;
    case 5: return ScanPageUp;
    case 6: return ScanPageDown;
    case 11: case 12: case 13: case 14: return ScanFunction(n - 10);
    case 15: return ScanFunction(5);
    case 17: case 18: case 19: case 20: case 21: return ScanFunction(n - 11);
    case 23: return ScanFunction(11);
    case 24: return ScanFunction(12);
    default: return 0;
  }
}

TerminalKey Key(size_t used, char scan) {
  return {used, scan ? ScanKey(scan) : std::string()};
}

// CSI: ESC [ parameters intermediates final; bytes starts with ESC [.
TerminalKey DecodeCsi(std::string_view bytes, bool final) {
  size_t i = 2;
  // Linux console: ESC [ [ A .. E are F1 to F5.
  if (i < bytes.size() && bytes[i] == '[') {
    if (i + 1 >= bytes.size()) return final ? TerminalKey{1, "\x1b"} : TerminalKey{0, {}};
    char c = bytes[i + 1];
    if (c >= 'A' && c <= 'E') return Key(i + 2, ScanFunction(1 + (c - 'A')));
    return Key(i + 2, 0);
  }
  int number = -1;  // the first parameter: the key number of CSI n ~
  bool firstParameter = true;
  for (; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= '0' && c <= '9') {
      if (firstParameter) number = std::min(1000, std::max(number, 0) * 10 + (c - '0'));
    } else if (c >= 0x20 && c <= 0x3F) {
      firstParameter = false;  // a separator, or a private or intermediate byte
    } else if (c >= 0x40 && c <= 0x7E) {
      if (c == '~') return Key(i + 1, TildeScan(number));
      return Key(i + 1, LetterScan(static_cast<char>(c)));  // modifiers (CSI 1;5A) do not count
    } else {
      return {1, "\x1b"};  // a control byte: the sequence was cut off
    }
  }
  return final ? TerminalKey{1, "\x1b"} : TerminalKey{0, {}};
}

// Length of the UTF-8 sequence a lead byte begins (1 for a stray byte).
size_t Utf8Length(unsigned char c) {
  if (c >= 0xF0 && c <= 0xF7) return 4;
  if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
  if (c >= 0xC2) return 2;
  return 1;
}

}  // namespace

TerminalKey DecodeTerminalKey(std::string_view bytes, bool final) {
  if (bytes.empty()) return {0, {}};
  unsigned char c = static_cast<unsigned char>(bytes[0]);
  if (c == 0x1B) {
    if (bytes.size() == 1) return final ? TerminalKey{1, "\x1b"} : TerminalKey{0, {}};
    if (bytes[1] == '[') return DecodeCsi(bytes, final);
    if (bytes[1] == 'O') {
      if (bytes.size() == 2) return final ? TerminalKey{1, "\x1b"} : TerminalKey{0, {}};
      char scan = LetterScan(bytes[2]);
      if (scan) return Key(3, scan);
      return {1, "\x1b"};
    }
    // ESC and another key (Alt held): the ESC first, the key after it.
    return {1, "\x1b"};
  }
  if (c == 0x7F) return {1, "\b"};
  if (c == '\n') return {1, "\r"};
  if (c < 0x80) return {1, std::string(1, static_cast<char>(c))};
  size_t length = Utf8Length(c);
  if (length > bytes.size()) return final ? TerminalKey{bytes.size(), {}} : TerminalKey{0, {}};
  return {length, {}};
}
