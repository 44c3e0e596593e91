// The console's interpreter of standard output: escape sequences act on the screen, every
// other byte goes into a cell at the cursor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen.h"

namespace pamu {

struct ShownText;

class ConsoleInterp {
 public:
  explicit ConsoleInterp(Screen& s) : s_(s) {}

  // Standard output.
  void write(std::string_view bytes);
  // Direct console output: no escape sequences; CR, LF and BS still move the cursor.
  void write_direct(std::string_view bytes);
  // Outside text (log lines, file names, settings): every byte goes into a cell at the cursor,
  // control bytes included; nothing moves the cursor but the text itself.
  void write_text(std::string_view bytes);
  // Log text as shown (its sequences read, platform/sgr.h): each character goes into its cell
  // as write_text puts it, with the attributes of its first byte; the attribute for the cells
  // written next stays as it was.
  void write_shown(const ShownText& t);

 private:
  enum class State { Text, Esc, EscInter, Csi };
  void text_byte(uint8_t b, bool direct);
  void flush_lead();
  void control(uint8_t b, bool direct);
  void csi(uint8_t final);
  void sgr();

  Screen& s_;
  State st_ = State::Text;
  int lead_ = -1;  // a lead byte waiting for its trail byte
  std::string params_;
};

}  // namespace pamu
