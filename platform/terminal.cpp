#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"
#include "platform/keyboard.h"

volatile std::sig_atomic_t PendingSignal = 0;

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

// --- Text screen output ---------------------------------------------------

namespace {

void AppendUtf8(std::string& out, char16_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// A blank cell shows nothing but its background.
bool IsBlank(const TextCell& cell) {
  return (cell.code == ' ' || cell.code == 0) && (cell.attribute & 0x70) == 0;
}

// ANSI colour numbers of the PC colours 0-7 (black, blue, green, cyan, red,
// magenta, brown, light grey).
constexpr int AnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string Attributes(uint8_t attribute) {
  int fg = attribute & 15, bg = (attribute >> 4) & 7;
  std::string sgr = "\x1b[0";
  if (attribute & 0x80) sgr += ";5";
  sgr += ';' + std::to_string((fg < 8 ? 30 : 90) + AnsiColour[fg & 7]);
  if (bg) sgr += ';' + std::to_string(40 + AnsiColour[bg]);
  return sgr + 'm';
}

}  // namespace

std::string FormatTextScreen(const TextCell* cells, int cols, int rows) {
  int lastRow = 0;
  for (int r = 1; r <= rows; ++r)
    for (int c = 0; c < cols; ++c)
      if (!IsBlank(cells[(r - 1) * cols + c])) lastRow = r;
  std::string out;
  for (int r = 0; r < lastRow; ++r) {
    const TextCell* row = cells + r * cols;
    int end = cols;
    while (end > 0 && IsBlank(row[end - 1])) --end;
    int current = -1;  // attribute in effect, -1 = the terminal's own
    for (int c = 0; c < end; ++c) {
      // Blanks keep whatever attribute is in effect; only what shows counts.
      if (!IsBlank(row[c]) && row[c].attribute != current) {
        current = row[c].attribute;
        out += Attributes(row[c].attribute);
      }
      AppendUtf8(out, CodePage437[row[c].code]);
    }
    if (current >= 0) out += "\x1b[0m";
    out += '\n';
  }
  out += "\x1b[0m";
  return out;
}

std::string FormatClosingScreen(const TextCell* cells, int cols, int rows, int cursorRow, int cursorCol,
                                int terminalRows) {
  std::string out = FormatTextScreen(cells, cols, rows);
  const int written = static_cast<int>(std::count(out.begin(), out.end(), '\n'));
  const int row = std::clamp(cursorRow, 1, rows), col = std::clamp(cursorCol, 1, cols);
  if (written == 0 || terminalRows < std::max(written, row)) return out;
  // Every row ends in a line end; the last one stands before the final reset.
  out.erase(out.rfind('\n'), 1);
  if (row < written) out += "\x1b[" + std::to_string(written - row) + "A";
  for (int r = written; r < row; ++r) out += '\n';
  out += '\r';
  if (col > 1) out += "\x1b[" + std::to_string(col - 1) + "C";
  return out;
}

// --- Raw terminal -----------------------------------------------------------

namespace {

struct termios SavedMode;
volatile std::sig_atomic_t RawMode = 0;
bool Output = false;
std::string Pending;  // bytes read that do not make a whole key yet
std::chrono::steady_clock::time_point PendingSince;
bool ExitHookSet = false;

// How long the start of an escape sequence may wait for the rest of it.
constexpr auto SequenceWait = std::chrono::milliseconds(30);

void HandleSignal(int signal) {
  RestoreTerminal();
  if (PendingSignal) _exit(128 + signal);
  PendingSignal = signal;
}

}  // namespace

bool StartTerminal() {
  Output = isatty(STDOUT_FILENO);
  Pending.clear();
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &SavedMode) != 0) return false;
  struct termios raw = SavedMode;
  raw.c_lflag &= ~(ICANON | ECHO);
  raw.c_iflag &= ~(ICRNL | IXON);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
  RawMode = 1;
  if (!ExitHookSet) {
    std::atexit(RestoreTerminal);
    ExitHookSet = true;
  }
  return true;
}

int TerminalRows() {
  struct winsize size;
  if (!Output || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_row;
}

bool TerminalInput() { return RawMode != 0; }
bool TerminalOutput() { return Output; }

int ReadTerminalKeys() {
  if (!RawMode) return 0;
  char buffer[256];
  for (;;) {
    ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) break;
    if (Pending.empty()) PendingSince = std::chrono::steady_clock::now();
    Pending.append(buffer, static_cast<size_t>(n));
  }
  int keys = 0;
  while (!Pending.empty()) {
    bool final = std::chrono::steady_clock::now() - PendingSince >= SequenceWait;
    TerminalKey key = DecodeTerminalKey(Pending, final);
    if (key.used == 0) break;
    Pending.erase(0, key.used);
    PendingSince = std::chrono::steady_clock::now();
    if (!key.key.empty()) {
      PushKey(key.key);
      ++keys;
    }
  }
  return keys;
}

void RestoreTerminal() {
  if (!RawMode) return;
  RawMode = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &SavedMode);
}

void InstallSignalHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = HandleSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}
