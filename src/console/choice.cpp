#include "console/choice.h"

namespace pamu {

int key(int, int, int, int) { return -1; }

}  // namespace pamu
