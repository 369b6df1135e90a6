#pragma once
// What is already installed on this computer, and the names an installation gives: the printer
// drivers of the driver store, the printers this program installed (recognised by their port
// "Kestrelink_<address>_<port>"), the port name of a found printer and the default Windows name
// of its printer.
//
// The window asks local_drivers and installed on worker threads, so neither throws: any failure
// (PowerShell failing, missing or too slow, output that is not JSON or not of the shape the
// scripts print) is logged as one ERROR line and gives the empty result. An empty result and a
// failed query look the same to the caller; only the log tells them apart.
#include <string>
#include <vector>

#include "util/json.h"

namespace kestrelink {

// Driver names, sorted, each once.
std::vector<std::string> local_drivers() noexcept;

// Port name (as Windows gives it) -> {"name": printer name, "driver": driver name}, for every
// printer on a port whose name begins with "Kestrelink_" in any letter case. A value that Windows
// gives as no text is null.
Json installed() noexcept;

// "Kestrelink_10.0.0.5_9100".
std::string port_name(const std::string& ip, long long port);

// "<name> (<host>)" with every backslash, comma, exclamation mark and double quote made a blank,
// cut to 200 characters.
std::string printer_title(const std::string& name, const std::string& host);

}  // namespace kestrelink
