#pragma once
// The answer of the elevated run that installs or removes a printer, as it writes it into the
// admin job's result file and as the window reads it:
//
//   {"ok": true, "title": "Склад (KASSA-1)", "driver": "POS-80"}   an installation
//   {"ok": true}                                                    a removal
//   {"ok": false, "error": "Принтер с именем «Склад» уже есть"}     a failure
#include <optional>
#include <string>

#include "util/json.h"

namespace kestrelink {

struct AdminJobResult {
    bool ok = false;
    std::optional<std::string> title{};   // the installed printer's Windows name
    std::optional<std::string> driver{};  // the driver it was installed with
    std::string error{};                  // why it failed; only with ok false

    bool operator==(const AdminJobResult&) const = default;
};

// ok, then title and driver when given; with ok false, error instead.
Json to_json(const AdminJobResult& r);
// Refuses nothing: only an "ok" that is exactly false is a failure, whose error is the "error"
// value as text, or "не получилось" when that is missing or false; title and driver are taken
// when they are text.
void from_json(const Json& j, AdminJobResult& r);

}  // namespace kestrelink
