/*
 * Carries out one control line against a TPlcSim and returns the reply text. The line is split
 * into at most two words, and a third word rejects it before anything runs. The first word, and
 * for "get" also the second, picks a setter or getter on the simulator. Images pass in and out as
 * lowercase hex, two digits per image byte, through the two local helpers.
 */
#include "tools/plcsim/PlcSimCommand.h"

#include "tools/plcsim/PlcSim.h"

#include <charconv>
#include <sstream>

namespace {

// Writes the high nibble first, so byte 0xAB gives "ab" and the text is always twice as long as
// the image.
std::string ToHex(const TPlcImage& image) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : image) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

bool FromHex(const std::string& text, TPlcImage& image) {
  // The length check comes first, so the parse below never reads past the text; "0102" fails here.
  if (text.size() != image.size() * 2) return false;
  for (size_t i = 0; i < image.size(); ++i) {
    // Each byte is parsed from its own two-character window, so digits of neighbouring bytes never
    // run together; a failure can leave the image half written, but the caller then throws it
    // away.
    auto [end, ec] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, image[i], 16);
    // The end check rejects a window where only the first character is a hex digit, such as "az".
    if (ec != std::errc() || end != text.data() + 2 * i + 2) return false;
  }
  return true;
}

}  // namespace

std::string PlcSimCommand(TPlcSim& sim, const std::string& line, bool& quit) {
  std::istringstream in(line);
  std::string word, arg, extra;
  in >> word >> arg;
  // A leftover word fails the whole line, so "get dataout now" changes and reports nothing.
  if (in >> extra) return "error: too many words";
  if (word == "datain") {
    // Not initialised here: FromHex overwrites every byte before SetDataIn sees it.
    TPlcImage image;
    if (!FromHex(arg, image)) return "error: datain needs 40 hex digits";
    sim.SetDataIn(image);
    return "ok";
  }
  // "get" with any other second word falls through to "unknown command".
  if (word == "get" && arg == "datain") return ToHex(sim.DataIn());
  if (word == "get" && arg == "dataout") return ToHex(sim.DataOut());
  if (word == "requests" && arg.empty()) return std::to_string(sim.RequestCount());
  if (word == "drop" && arg.empty()) {
    sim.DropConnections();
    return "ok";
  }
  if (word == "delay") {
    unsigned ms = 0;
    // Parsing into an unsigned type rejects a leading minus, so "delay -1" ends in the error
    // reply.
    auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), ms);
    // The empty check is needed because from_chars leaves ms at 0 for empty input; the upper bound
    // is ten minutes.
    if (arg.empty() || ec != std::errc() || end != arg.data() + arg.size() || ms > 600000)
      return "error: delay needs milliseconds (0 to 600000)";
    sim.SetAnswerDelay(std::chrono::milliseconds(ms));
    return "ok";
  }
  if (word == "refuse" && (arg == "on" || arg == "off")) {
    sim.SetRefuseAnswers(arg == "on");
    return "ok";
  }
  // quit is only ever set here, never cleared, so the caller owns its reset.
  if (word == "quit" && arg.empty()) {
    quit = true;
    return "ok";
  }
  return "error: unknown command";
}
