/*
 * Turns one printer entry into a JSON object; status stays the raw bit mask, which status_text can
 * read together with offline_attr.
 */
#include "print/spooler_entry.h"

namespace kestrelink {

Json to_json(const SpoolerEntry& p) {
    return Json{{"name", p.name},
                {"port", p.port},
                {"driver", p.driver},
                {"status", p.status},
                {"offline_attr", p.offline_attr},
                {"jobs", p.jobs},
                {"virtual", p.virtual_},
                {"network", p.network}};
}

}  // namespace kestrelink
