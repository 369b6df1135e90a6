#include "client/installed.h"

#include <exception>

#include "client/ps.h"
#include "common/installed_printer.h"
#include "common/record_fields.h"
#include "util/errors.h"
#include "util/log.h"
#include "util/text.h"

namespace kestrelink {

namespace {

const char* const DRIVERS_SCRIPT =
    "@(Get-PrinterDriver | Select-Object -ExpandProperty Name | Sort-Object -Unique) | ConvertTo-Json -Compress";
const char* const PRINTERS_SCRIPT =
    "@(Get-Printer | Where-Object PortName -like 'Kestrelink_*' | Select-Object Name,PortName,DriverName) | "
    "ConvertTo-Json -Compress";

constexpr size_t TITLE_CUT = 200;

// Output the scripts never print means that something other than the cmdlets answered; it is
// handled as a failed query rather than trusted in part.
[[noreturn]] void unexpected(const Json& value) {
    throw ValidationError("неожиданный ответ PowerShell: " + cp_left(json_dump(value), 200));
}

// ConvertTo-Json prints one item bare, not as a list of one.
Json as_list(const Json& value) {
    if (value.is_null()) return Json::array();
    if (value.is_array()) return value;
    return Json::array({value});
}

}  // namespace

std::vector<std::string> local_drivers() noexcept {
    try {
        const Json value = _ps_json(DRIVERS_SCRIPT);
        if (!value.is_null() && !value.is_string() && !value.is_array()) unexpected(value);
        std::vector<std::string> names;
        for (const Json& name : as_list(value)) {
            if (!name.is_string()) unexpected(value);
            names.push_back(name.get<std::string>());
        }
        return names;
    } catch (const std::exception& e) {
        log_error("Список драйверов: {}", e.what());
        return {};
    }
}

Json installed() noexcept {
    try {
        const Json value = _ps_json(PRINTERS_SCRIPT);
        if (!value.is_null() && !value.is_object() && !value.is_array()) unexpected(value);
        Json printers = Json::object();
        for (const Json& p : as_list(value)) {
            if (!p.is_object() || !json_member(p, "PortName").is_string()) unexpected(value);
            printers[p["PortName"].get<std::string>()] =
                to_json(InstalledPrinterEntry{.name = text_if_any(p, "Name"), .driver = text_if_any(p, "DriverName")});
        }
        return printers;
    } catch (const std::exception& e) {
        log_error("Список принтеров: {}", e.what());
        return Json::object();
    }
}

std::string port_name(const std::string& ip, long long port) {
    return "Kestrelink_" + ip + "_" + std::to_string(port);
}

std::string printer_title(const std::string& name, const std::string& host) {
    std::string t = name + " (" + host + ")";
    // printui reads the name of its /n argument from its own command line by rules of its own, so
    // nothing that could end or escape the quoted name reaches it.
    for (char& c : t)
        if (c == '\\' || c == ',' || c == '!' || c == '"') c = ' ';
    return cp_left(t, TITLE_CUT);
}

}  // namespace kestrelink
