/*
 * Builds one event's JSON object by appending text: the time, song position and event name first,
 * then a field that depends on the kind of event.
 */
#include "program/capture/timeline_line.h"

#include <cstdio>

namespace {

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

bool InTimeline(const TraceEvent& e) { return e.event != "mark"; }

std::string TimelineLine(int64_t nanos, const SongPosition& position, const TraceEvent& e) {
  std::string line = "{\"t\":";
  char buf[64];
  // Whole-number division cuts rather than rounds: 1234567890 gives 1.234. A negative time would
  // put a second sign after the point.
  std::snprintf(buf, sizeof buf, "%lld.%03lld", static_cast<long long>(nanos / 1000000000),
                static_cast<long long>(nanos / 1000000 % 1000));
  line += buf;
  line += ",\"song\":" + std::to_string(position.song) + ",\"order\":" + std::to_string(position.order) +
          ",\"row\":" + std::to_string(position.row) + ",\"event\":" + JsonString(e.event);
  // An event of a kind not tested below keeps just the common fields.
  if (e.event == "scene") line += ",\"name\":" + JsonString(e.name);
  if (e.event == "play") line += ",\"song\":" + std::to_string(e.value);
  if (e.event == "snapshot") line += ",\"layer\":" + std::to_string(e.value);
  if (e.event == "page") line += ",\"page\":" + std::to_string(e.value);
  if (e.event == "key") line += ",\"key\":" + JsonString(e.name);
  if (e.event == "end") line += ",\"code\":" + std::to_string(e.value);
  return line + "}";
}
