#include "common/printer_entry.h"

#include <algorithm>
#include <iterator>

#include "common/record_fields.h"

namespace kestrelink {

namespace {

constexpr const char* OWN_KEYS[] = {"title", "status_text", "cfg", "kind", "listening"};

bool own_key(const std::string& key) {
    return std::find(std::begin(OWN_KEYS), std::end(OWN_KEYS), key) != std::end(OWN_KEYS);
}

}  // namespace

Json to_json(const PrinterEntry& p) {
    Json j = p.spooler;
    j["title"] = p.title;
    j["status_text"] = p.status_text;
    j["cfg"] = p.cfg;
    j["kind"] = p.kind;
    j["listening"] = p.listening;
    return j;
}

void from_json(const Json& j, PrinterEntry& p) {
    PrinterEntry out{.title = text_field(j, "title"),
                     .status_text = text_field(j, "status_text"),
                     .cfg = any_field(j, "cfg"),
                     .kind = text_field(j, "kind"),
                     .listening = flag_field(j, "listening")};
    for (const auto& [key, value] : j.items())
        if (!own_key(key)) out.spooler[key] = value;
    p = std::move(out);
}

}  // namespace kestrelink
