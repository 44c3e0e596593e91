// The composers of the viewer's keys R, W and I. Each follows the composition flow: the screen
// saved, the header fields asked, the editor run, "書き込みますか？", and one entry appended to
// the upload file or nothing.
#pragma once

#include <string>

namespace pamu {

// R: answers the shown message. A board message gets a reply command, a member mail a mail
// back to its sender, an Internet mail a mail back to the sender's address. With shift_sens 1
// a new title is asked first and the answer goes out as a new post on the message's board or
// as a mail with that title.
void responce(const std::string& f, const std::string& u, const std::string& fn, int shift_sens);

// W: a new post on the board of the shown message.
void new_write(const std::string& f, const std::string& u, const std::string& fn);

// I: a new Internet mail to a typed address. The typed address is kept apart from the sender
// address of the shown mail, so that a later reply to that mail still goes to its sender.
void mail_write(const std::string& f, const std::string& u, const std::string& fn);

}  // namespace pamu
