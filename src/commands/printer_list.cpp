/*
 * Pairs each printer the spooler reports with its configuration entry and prints one line for it;
 * enumeration finishes before the first line is written.
 */
#include "commands/printer_list.h"

#include "common/config_read.h"
#include "common/constants.h"
#include "print/spooler.h"
#include "util/conversions.h"

namespace kestrelink {

std::string printer_line(const SpoolerEntry& p, const Json& settings) {
    // An empty object counts as no entry, so {} gives "- " and "новый" just as null does.
    bool has = settings.is_object() && !settings.empty();
    std::string line = has && truthy(settings.value("enabled", Json())) ? "+ " : "- ";
    std::string title;
    if (has && settings.contains("title") && settings["title"].is_string())
        title = settings["title"].get<std::string>();
    if (!title.empty())
        line += title + " (в Windows: " + p.name + ")";
    else
        line += p.name;
    line += has ? "  порт " + json_text(settings.value("port", Json())) : "  новый";
    line += "  [" + status_text(p) + "] ";
    // Virtual is tested first, so a printer with both flags set is shown as virtual only.
    if (p.virtual_)
        line += "виртуальный";
    else if (p.network)
        line += "уже сетевой";
    return line;
}

int list_printers(std::ostream& out) {
    Config cfg(CONFIG_PATH());
    for (const auto& p : enum_printers())
        out << printer_line(p, printer_entry(cfg, p.name)) << '\n';
    out.flush();
    return 0;
}

}  // namespace kestrelink
