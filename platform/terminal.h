// The terminal the program was started from: raw key reads without waiting,
// restored at exit and on signals, and the text screen written in ANSI form.
#pragma once

#include <csignal>
#include <cstddef>
#include <string>
#include <string_view>

#include "surface/text.h"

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

// Puts stdin into raw mode (no line editing, no echo, reads that do not
// wait) when it is a terminal; returns whether it is.
bool StartTerminal();
bool TerminalInput();   // stdin is a terminal in raw mode
bool TerminalOutput();  // stdout is a terminal
// Reads the bytes waiting on the terminal and enters their keys into the key
// queue; returns the number of keys entered.
int ReadTerminalKeys();
// Back to the terminal's own mode; safe to call more than once and from a
// signal handler.
void RestoreTerminal();

// SIGINT, SIGTERM and SIGHUP: the first sets PendingSignal (the platform ends
// the program at its next yield), a second one ends the process at once.
void InstallSignalHandlers();
extern volatile std::sig_atomic_t PendingSignal;
