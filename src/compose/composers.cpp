/*
 * Collects the header fields of a reply, a board post or an Internet mail and passes them to the
 * shared composition flow. Each composer asks its fields first, then creates the edit file, then
 * calls edit_and_write, so ESC at a prompt returns before the edit file is truncated. The plain
 * returns are enough there, because field_input has already restored the screen.
 */
#include "compose/composers.h"

#include "compose/flow.h"
#include "console/console.h"
#include "console/elements.h"
#include "console/input.h"
#include "messages.h"
#include "session/state.h"

namespace pamu {

namespace {

// The address check of a reply to an Internet mail whose sender address was not found: only
// "y" or "Y" goes on, and then the entry carries an empty address line.
bool address_check() {
  if (inet != 1 || address[0] != '\0')
    return true;
  notice_start();
  std_out(msg::COMPOSE_NO_ADDRESS);
  std_out(msg::COMPOSE_FORCE_ASK);
  int c = rgetch();
  restore_screen();
  return c == 'y' || c == 'Y';
}

}  // namespace

void responce(const std::string& f, const std::string& u, const std::string& fn, int shift_sens) {
  t_vram(1);
  // A refusal needs no cleanup here: address_check has restored the screen and no edit file exists
  // yet for this reply.
  if (!address_check())
    return;
  char wtitle[kFieldBuf] = {};
  if (shift_sens == 1) {
    prompt_area(msg::COMPOSE_BANNER_RETITLE);
    if (!prompt_field(wtitle, 60, '_', msg::COMPOSE_PROMPT_TITLE))
      return;
  }
  EntrySpec e;
  if (mess_flg == 2) {
    bool retitled = shift_sens == 1;
    e.kind = inet == 1 ? (retitled ? EntryKind::InetReplyTitle : EntryKind::InetReply)
                       : (retitled ? EntryKind::MailReplyTitle : EntryKind::MailReply);
    e.first = inet == 1 ? address : id;
    e.second = retitled ? wtitle : title;
  } else {
    // The second field changes meaning with the kind: a retitled answer carries the typed title, a
    // plain one the number of the message answered.
    e.kind = shift_sens == 1 ? EntryKind::BoardReplyTitle : EntryKind::BoardReply;
    e.first = b_no;
    e.second = shift_sens == 1 ? std::string(wtitle) : std::string(mess_no);
  }
  make_edit_file(f, true);
  edit_and_write(f, u, fn, e);
}

void new_write(const std::string& f, const std::string& u, const std::string& fn) {
  prompt_area(msg::COMPOSE_BANNER_NEW);
  char wtitle[kFieldBuf] = {};
  if (!prompt_field(wtitle, 60, '_', msg::COMPOSE_PROMPT_TITLE))
    return;
  make_edit_file(f, false);
  edit_and_write(f, u, fn, {EntryKind::NewPost, b_no, wtitle});
}

void mail_write(const std::string& f, const std::string& u, const std::string& fn) {
  prompt_area(msg::COMPOSE_BANNER_INET);
  char to[kFieldBuf] = {};
  if (!prompt_field(to, 60, '-', msg::COMPOSE_PROMPT_ADDRESS))
    return;
  std_out("\n");
  char wtitle[kFieldBuf] = {};
  if (!prompt_field(wtitle, 60, '_', msg::COMPOSE_PROMPT_TITLE))
    return;
  // Needed even with nothing to quote: it empties the edit file and replaces the quote lines
  // remembered from an earlier reply.
  make_edit_file(f, false);
  edit_and_write(f, u, fn, {EntryKind::InetMail, to, wtitle});
}

}  // namespace pamu
