// The terminal the program was started from: raw key reads without waiting,
// restored at exit and on signals, and the text screen written in ANSI form.
#pragma once

#include <csignal>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/screen.h"

// The first key of `bytes`, in PollKey's form. `used` is the number of bytes
// it took (0: the bytes begin an escape sequence that is not complete yet).
// With `final` no more bytes are coming, so a lone ESC is the ESC key. Bytes
// that make no key (an unknown sequence, a character outside ASCII) are used
// up with an empty key.
struct TerminalKey {
  size_t used;
  std::string key;
};
TerminalKey DecodeTerminalKey(std::string_view bytes, bool final);

// Text cells as terminal text: each row with its trailing blanks dropped,
// rows up to the last one that is not empty, foreground colours and blinking
// as ANSI attributes, characters of code page 437 in UTF-8.
std::string FormatTextScreen(const TextCell* cells, int cols, int rows);

// The text screen that stays on a terminal of `terminalRows` rows (0: not
// known) after the program: FormatTextScreen's text, but when the terminal
// holds all of its rows, the last row gets no line end (which would scroll
// the first one away) and the terminal's cursor goes to the text cursor
// (row, column), where the text screen leaves it.
std::string FormatClosingScreen(const TextCell* cells, int cols, int rows, int cursorRow, int cursorCol,
                                int terminalRows);
// Writes text to the terminal on stdout in one piece (a Windows console takes
// ANSI sequences only so), and flushes it.
void WriteTerminal(const std::string& text);
// Rows of the terminal on stdout, or 0 when not known.
int TerminalRows();

// Puts stdin into raw mode (no line editing, no echo, reads that do not
// wait) when it is a terminal; returns whether it is.
bool StartTerminal();
bool TerminalInput();   // stdin is a terminal in raw mode
bool TerminalOutput();  // stdout is a terminal
// Reads the bytes waiting on the terminal and enters their keys into the key
// queue, but those `portKey` takes for itself (returning true); returns the
// number of keys entered.
int ReadTerminalKeys(bool (*portKey)(const std::string& key) = nullptr);
// Back to the terminal's own mode; safe to call more than once and from a
// signal handler.
void RestoreTerminal();

// SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE restore the terminal at once;
// the first sets PendingSignal (the platform ends the program at its next
// yield), a second one ends the process at once (but SIGPIPE, which from then
// on is ignored: the output is gone, not the program's will to end).
void InstallSignalHandlers();
extern volatile std::sig_atomic_t PendingSignal;
