#pragma once
// A printer driver from the computer that shares the printer: its driver package is fetched
// from that computer's panel (GET /api/driver), unpacked into a folder of its own below the
// client folder, added to the Windows driver store with pnputil and installed as a printer
// driver. Runs in the elevated job process, before the printer's port and the printer.
//
//   const std::string driver = _install_server_driver(printer);  // an AdminJob: "ip", "panel", "driver"
//
// Each download gets a folder of its own below CLIENT_DIR/драйверы: "<safe name>-<random>", newly
// made so that only administrators may write in it, holding only that package, and removed with
// its contents when the installation ends, successful or not. Nothing is logged for a failure
// (only a folder that could not be removed), and nothing is caught: LookupError for a missing
// "ip" or "driver", ValidationError for a "panel" that is no whole number, HttpStatusError for
// a refusal of the server (its body is not read), the HTTP client's TimeoutError and
// RuntimeError, the ZIP reader's RuntimeError, RuntimeError "пакет драйвера слишком большой"
// (past the body's or the unpacked size's bound, or with the reason after a colon past the
// bounds of the archive's table of contents: entries, their names, the table's size), "в пакете
// драйвера недопустимый путь", "в пакете драйвера папки вложены глубже 32 уровней" or "в пакете
// драйвера нет .inf", OsError from the file system (a link planted below the client folder
// included) or when pnputil cannot start, TimeoutError when it runs past 600 s, and what _ps
// throws for Add-PrinterDriver. pnputil's own exit code is only logged: a driver that never
// reached the store fails at Add-PrinterDriver.
#include <string>

#include "client/package_unpack.h"
#include "common/admin_job.h"
#include "util/json.h"

namespace kestrelink {

// Returns the printer description's "driver" unchanged, now installed.
std::string _install_server_driver(const AdminJob& spec, const PackageLimits& limits = {});
// The same for the job as JSON, read as from_json(AdminJob) reads it.
std::string _install_server_driver(const Json& spec, const PackageLimits& limits = {});

}  // namespace kestrelink
