// The message reader: moves through the pointer file and reads one message of the message file
// into buff, takes its header fields apart and shows its first screenful.
#pragma once

namespace pamu {

// b != 0: reads the a-th record from the pointer file's position on (the message file is not
// moved) and returns its offset. b == 0: a times, goes back to the record before the one on
// screen and positions the message file at its offset. Sets mess_flg from the record's kind.
long file_seek(int a, int b);

// Reads and shows the message at the message file's position. i is 1 when going back one
// message, n is 1 when rcount already holds the shown message's number.
void mesread(int i, int n);

}  // namespace pamu
