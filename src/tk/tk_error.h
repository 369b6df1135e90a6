#pragma once
// The toolkit's own error: a Tcl command that failed. Its text is the interpreter's result, its
// code the errorCode list ("TTK LOOKUP THEME vista", "NONE" when the command set none).
#include <string>
#include <utility>

#include "util/errors.h"

namespace kestrelink::tk {

struct TkError : Error {
    TkError(const std::string& text, std::string error_code) : Error(text), error_code(std::move(error_code)) {}
    const char* kind() const noexcept override { return "TclError"; }
    std::string error_code;
};

}  // namespace kestrelink::tk
