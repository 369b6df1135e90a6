#pragma once
// A printer driver from the computer that shares the printer: its driver package is fetched
// from that computer's panel (GET /api/driver), unpacked into a folder of its own below the
// client folder, added to the Windows driver store with pnputil and installed as a printer
// driver. Runs in the elevated job process, before the printer's port and the printer.
//
//   const std::string driver = _install_server_driver(printer);  // a PrinterSpec: "ip", "panel", "driver"
//
// The package folder (CLIENT_DIR/драйверы/<safe name>) stays afterwards and is reused, not
// emptied, by the next download of a driver of the same safe name. Nothing is logged for a
// failure, and nothing is caught: LookupError for a missing "ip" or "driver", ValidationError
// for a "panel" that is no whole number, HttpStatusError for a refusal of the server (its
// body is not read), the HTTP client's TimeoutError and RuntimeError, the ZIP reader's
// RuntimeError, RuntimeError "пакет драйвера слишком большой", "в пакете драйвера
// недопустимый путь" or "в пакете драйвера нет .inf", OsError from the file system (a link
// planted below the client folder included) or when pnputil cannot start, TimeoutError when
// it runs past 600 s, and what _ps throws for Add-PrinterDriver. pnputil's own exit code is
// only logged: a driver that never reached the store fails at Add-PrinterDriver.
#include <string>

#include "client/package_unpack.h"
#include "util/json.h"

namespace kestrelink {

// Returns the printer description's "driver" unchanged, now installed.
std::string _install_server_driver(const Json& spec, const PackageLimits& limits = {});

}  // namespace kestrelink
