/*
 * Maps a printer record to and from one flat JSON object: the spooler's keys and the added ones
 * lie side by side, with no nesting.
 */
#include "common/printer_entry.h"

#include "common/record_fields.h"

namespace kestrelink {

Json to_json(const PrinterEntry& p) {
    Json j = to_json(p.spooler);
    j["title"] = p.title;
    j["status_text"] = p.status_text;
    j["cfg"] = p.cfg;
    j["kind"] = p.kind;
    j["listening"] = p.listening;
    return j;
}

void from_json(const Json& j, PrinterEntry& p) {
    // The spooler part reads the same object `j`. `p` is assigned only once every field was read,
    // so a throw leaves it as it was.
    p = PrinterEntry{.spooler = j.get<SpoolerEntry>(),
                     .title = text_field(j, "title"),
                     .status_text = text_field(j, "status_text"),
                     .cfg = any_field(j, "cfg"),
                     .kind = text_field(j, "kind"),
                     .listening = flag_field(j, "listening")};
}

}  // namespace kestrelink
