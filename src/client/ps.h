#pragma once
// The PowerShell runner of printer installation: every query and change that installing a
// printer makes in Windows (drivers, ports, printers) is a script run in a fresh "powershell"
// child, so calls from several threads never share anything.
//
//   Json printers = _ps_json("@(Get-Printer | Select-Object Name) | ConvertTo-Json -Compress");
//   _ps("Remove-Printer -Name " + _psq(name));  // values from outside only through _psq
//
// Every script runs behind a prefix that makes PowerShell write UTF-8 and stop at the first
// error, so a failing cmdlet ends it with a non-zero exit code and its error record on standard
// error. Both runners throw:
//   RuntimeError  the script failed; its text is the one line _clean_ps_error finds
//   TimeoutError  the child outlived its limit and was killed (not a RuntimeError, on purpose)
//   OsError       PowerShell could not be started
// and _ps_json also ValidationError for output that is not JSON. Nothing is logged here: the
// callers know what a failure means to the user.
#include <string>
#include <string_view>

#include "util/json.h"

namespace kestrelink {

// Standard output of a query script as JSON (limit 180 s); null when it printed nothing.
Json _ps_json(const std::string& script);

// Standard output of a change script as it came (limit 600 s).
std::string _ps(const std::string& script);

// The line of a PowerShell error output shown to the user: the first line that is neither
// blank nor part of the error record's code excerpt, position, category or id, cut to 400
// characters; when there is none, `err` itself cut to 400. Either is escaped on one line
// (util/text.h one_line).
std::string _clean_ps_error(std::string_view err);

}  // namespace kestrelink
