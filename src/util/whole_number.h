#pragma once
// Range checks on whole numbers of any size. to_int refuses a number beyond long long as if it
// were no number at all; a check such as "port 1 to 65535" must instead see it as far out of
// range, so here it is clamped to the nearest end of long long.
#include "util/json.h"

namespace kestrelink {

// The value as to_int reads it (decimal text with blanks and a sign, a real number cut toward
// zero, true/false as 1/0), but a whole number past either end of long long, infinity
// included, gives that end. Throws to_int's ValidationError for what is no whole number (NaN,
// "abc", "1.5", null, a list).
long long to_int_saturating(const Json& value);

}  // namespace kestrelink
