#pragma once
// Pure helpers that describe and name printers: picture kind, virtual printers, user titles
// and LPD queue names. All expressions ignore letter case, Latin and Cyrillic alike.
#include <cstddef>
#include <string>
#include <string_view>

#include "util/unicode_regex.h"

namespace kestrelink {

// Ports of printers that print to a file, a fax or a document (matched at the port's start).
extern const Regex& VIRTUAL_PORT_RE;
// Drivers of such printers (found anywhere in the driver name).
extern const Regex& VIRTUAL_DRIVER_RE;
// Label and receipt printers, found in the printer's name and driver joined by a blank.
extern const Regex& LABEL_RE;
extern const Regex& RECEIPT_RE;

// "virtual", "label", "receipt" or "office".
std::string printer_kind(std::string_view name, std::string_view driver);

// A user's printer title made fit for a Windows printer name: at most 80 characters, without
// control characters, backslash, comma and exclamation mark.
std::string clean_title(std::string_view s);

// The longest LPD queue name the service gives or accepts.
inline constexpr size_t QUEUE_MAX = 40;

// A Latin LPD queue name of 1 to 40 characters from a-z, 0-9 and "_".
std::string ascii_queue(std::string_view name);

}  // namespace kestrelink
