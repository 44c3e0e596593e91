#include "console/str_input.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/input.h"
#include "messages.h"
#include "platform/screen.h"

namespace pamu {

namespace {

// Takes `n` bytes back off the screen: BS, a blank and BS for each. A long default can run on
// into the next row, and BS does not leave the first column: there the last column of the row
// above is blanked instead.
void erase(size_t n) {
  for (size_t i = 0; i < n; i++) {
    const int row = screen().row, col = screen().col;
    if (col == 0 && row > 0) {
      locate(row, kCols);  // the row above, as counted from 1
      std_out(" ");
      locate(row, kCols);
    } else {
      std_out("\b \b");
    }
  }
}

// A notice on row 3; the cursor goes back to the end of the text.
void notice(const char* text) {
  std_out("\x1b[s");
  locate(3, 0);
  std_out(text);
  std_out("\x1b[u");
}

void remove_notice() {
  std_out("\x1b[s");
  locate(3, 0);
  std_out("\x1b[0K");
  std_out("\x1b[u");
}

// Bytes of the last character of `text`: a lead byte and the byte after it are one character.
// Found from the start, since a trail byte can look like a lead byte.
size_t last_char_len(const std::string& text) {
  size_t i = 0, len = 0;
  while (i < text.size()) {
    len = sjis_lead(static_cast<uint8_t>(text[i])) && i + 1 < text.size() ? 2 : 1;
    i += len;
  }
  return len;
}

// The longest start of `text` of whole characters within `length` bytes.
std::string_view within(std::string_view text, int length) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t n = sjis_lead(static_cast<uint8_t>(text[i])) && i + 1 < text.size() ? 2 : 1;
    if (i + n > static_cast<size_t>(length))
      break;
    i += n;
  }
  return text.substr(0, i);
}

// The line editor; with `recall` (the search prompts) RET also ends an empty line, and ↑ and ↓
// step through the texts given.
int edit_line(unsigned char* ipt_dat,
              int length,
              int mode,
              std::string_view def,
              int st,
              const std::vector<std::string>* recall) {
  std::string text;         // the bytes taken and shown
  bool bf = false;          // the notice is on row 3
  int pending = -1;         // a lead byte taken, waiting for its trail byte to be shown with it
  bool skip_trail = false;  // the lead byte before was refused: so is the byte after it
  int recalled = -1;        // the text of `recall` in the line, or -1: the one typed
  std::string typed;        // the line as typed, while a text of `recall` stands in it
  ipt_dat[0] = 0;
  if (st == 1) {
    text_out(def);
    text.assign(def);
  }
  // Puts `t` in the line in place of what it shows.
  auto show = [&](std::string_view t) {
    erase(text.size());
    text.assign(within(t, length));
    text_out(text);
    remove_notice();
    bf = false;
  };
  for (;;) {
    int c = key_input(1, 0);
    if (c == -1) {
      if (key_refused()) {
        // A character CP932 cannot hold never reaches the line: the user is told so.
        pending = -1;
        skip_trail = false;
        bf = true;
        notice(msg::INPUT_NOT_CP932);
      }
      continue;
    }
    if (c < 32 || (mode == 1 && c == '*')) {
      // A key between the two bytes of a character cuts it short: it is dropped.
      pending = -1;
      skip_trail = false;
    }
    if (c == 27)
      return 0;
    if (mode == 1 && c == '*') {
      erase(text.size());
      text_out(def);
      text.assign(def);
      remove_notice();
      bf = false;
      continue;
    }
    if (c == 26) {
      erase(text.size());
      text.clear();
      remove_notice();
      bf = false;
      continue;
    }
    if (recall && (c == kKeyUp || c == kKeyDown)) {
      const int to = recalled + (c == kKeyUp ? 1 : -1);
      if (to >= static_cast<int>(recall->size()) || to < -1)
        continue;
      if (recalled == -1)
        typed = text;
      recalled = to;
      show(to == -1 ? std::string_view(typed) : std::string_view((*recall)[to]));
      continue;
    }
    if (c == 13) {
      if (text.empty() && !recall)
        continue;
      remove_notice();
      std::memcpy(ipt_dat, text.data(), text.size());
      ipt_dat[text.size()] = 0;
      return 1;
    }
    if (c == 8 && !text.empty()) {
      if (bf) {
        remove_notice();
        bf = false;
      }
      size_t n = last_char_len(text);
      text.erase(text.size() - n);
      erase(n);
      continue;
    }
    if (c < 32)
      continue;
    const auto b = static_cast<unsigned char>(c);
    const int n = static_cast<int>(text.size());
    if (pending >= 0) {
      // Room for both bytes was made when the lead byte was taken.
      text.push_back(static_cast<char>(pending));
      text.push_back(static_cast<char>(b));
      text_out(std::string_view(text).substr(text.size() - 2));
      pending = -1;
      continue;
    }
    if (skip_trail) {
      skip_trail = false;
      continue;
    }
    bool fits = sjis_lead(b) ? n <= length - 2 : n < length;
    if (!fits) {
      skip_trail = sjis_lead(b);
      bf = true;
      notice(msg::INPUT_LIMIT);
      continue;
    }
    if (sjis_lead(b)) {
      pending = b;
    } else {
      text.push_back(static_cast<char>(b));
      text_out(std::string_view(text).substr(text.size() - 1));
    }
  }
}

}  // namespace

int str_input(unsigned char* ipt_dat, int length, int mode, const char* name, int st) {
  return edit_line(ipt_dat, length, mode, name ? name : "", st, nullptr);
}

int str_input_recall(char* ipt_dat, int length, const std::vector<std::string>& recall) {
  return edit_line(reinterpret_cast<unsigned char*>(ipt_dat), length, 0, "", 0, &recall);
}

}  // namespace pamu
