/*
 * Reports an unwritten module by exception, so control never returns to the caller.
 */
#include "util/win32/not_implemented.h"

#include <string>

#include "util/errors.h"

namespace kestrelink {

// The view is copied into a string because + cannot join it to a literal.
void not_implemented_on_windows(std::string_view module) {
    throw RuntimeError(std::string(module) + ": не реализовано для Windows");
}

}  // namespace kestrelink
