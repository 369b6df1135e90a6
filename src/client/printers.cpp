#include "client/printers.h"

#include <string>

#include "client/installed.h"
#include "client/ps.h"
#include "client/server_driver.h"
#include "common/record_fields.h"
#include "util/errors.h"
#include "util/log.h"
#include "util/psq.h"
#include "util/text.h"

namespace kestrelink {

namespace {

// The refusal is itself a literal of the script, so no single quote may end it early.
std::string without_single_quotes(const std::string& text) {
    std::u32string t = to_u32(text);
    std::erase_if(t, [](char32_t c) { return c == U'\'' || (c >= U'\u2018' && c <= U'\u201B'); });
    return from_u32(t);
}

void add_generic_driver() {
    try {
        _ps("if (-not (Get-PrinterDriver -Name " + _psq(GENERIC) +
            " -ErrorAction SilentlyContinue)) { Add-PrinterDriver -Name " + _psq(GENERIC) + " }");
    } catch (const RuntimeError& e) {
        // A driver that is really missing makes the printer step fail with the clearer message.
        log_warning("Generic / Text Only: {}", e.what());
    }
}

}  // namespace

AdminJobResult add_printer(const AdminJob& spec) {
    const std::string ip = required(spec.ip, "ip");
    const long long port = required(spec.port, "port");
    const std::string pname = port_name(ip, port);
    std::string host = spec.host.value_or("");
    if (host.empty()) host = ip;
    std::string title = spec.title.value_or("");
    if (title.empty()) title = printer_title(required(spec.name, "name"), host);
    std::string driver = spec.driver.value_or("");
    if (driver.empty()) driver = GENERIC;

    if (spec.driver_mode == "server") {
        driver = _install_server_driver(spec);
    } else if (driver == GENERIC) {
        add_generic_driver();
    }

    _ps("if (-not (Get-PrinterPort -Name " + _psq(pname) + " -ErrorAction SilentlyContinue)) { Add-PrinterPort -Name " +
        _psq(pname) + " -PrinterHostAddress " + _psq(ip) + " -PortNumber " + std::to_string(port) + " }");

    // Windows shows the comment in every printer list and dialog; the names are the other
    // computer's words, so they stand there as they were sent, each on the comment's one line.
    const std::string comment = "Kestrelink: " + one_line(required(spec.name, "name")) + " на " + one_line(host);
    _ps("if (Get-Printer -Name " + _psq(title) + " -ErrorAction SilentlyContinue) { throw 'Принтер с именем «" +
        without_single_quotes(title) + "» уже есть' }; Add-Printer -Name " + _psq(title) + " -DriverName " +
        _psq(driver) + " -PortName " + _psq(pname) + " -Comment " + _psq(comment));

    log_info("Установлен принтер «{}» → {}:{}, драйвер «{}»", title, ip, port, driver);
    return AdminJobResult{.ok = true, .title = title, .driver = driver};
}

AdminJobResult remove_printer(const AdminJob& spec) {
    const std::string& title = required(spec.title, "title");
    const std::string pname = spec.port_name.value_or("");
    _ps("Remove-Printer -Name " + _psq(title));
    if (!pname.empty()) {
        try {
            // The spooler lets go of a port a moment after its printer is gone.
            _ps("Start-Sleep -Milliseconds 800; if (-not (Get-Printer | Where-Object PortName -eq " + _psq(pname) +
                ")) { Remove-PrinterPort -Name " + _psq(pname) + " -ErrorAction SilentlyContinue }");
        } catch (const RuntimeError&) {
            // The printer is gone, which is what was asked; a port left behind harms nothing.
        }
    }
    log_info("Удалён принтер «{}»", title);
    return AdminJobResult{.ok = true};
}

Json add_printer(const Json& spec) {
    return to_json(add_printer(spec.get<AdminJob>()));
}

Json remove_printer(const Json& spec) {
    return to_json(remove_printer(spec.get<AdminJob>()));
}

}  // namespace kestrelink
