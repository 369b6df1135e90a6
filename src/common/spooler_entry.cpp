/*
 * Converts the spooler's view of a printer to and from JSON with the strict readers, narrowing the
 * two numbers to 32 bits. PrinterEntry uses both directions on its own flat object, so the key
 * names here must not clash with the ones it adds.
 */
#include "common/spooler_entry.h"

#include <cstdint>

#include "common/record_fields.h"
#include "util/errors.h"

namespace kestrelink {

namespace {

uint32_t count32_field(const Json& j, const char* key) {
    const uint64_t n = count_field(j, key);
    // Checked before the cast, which would wrap: 4294967295 passes, while 4294967296 throws
    // instead of turning into 0.
    if (n > UINT32_MAX) throw TypeError(std::string("«") + key + "» — больше 4294967295");
    return static_cast<uint32_t>(n);
}

}  // namespace

Json to_json(const SpoolerEntry& p) {
    // The field is `virtual_` because `virtual` is a C++ keyword; the JSON key goes without the
    // underscore.
    return Json{{"name", p.name},
                {"port", p.port},
                {"driver", p.driver},
                {"status", p.status},
                {"offline_attr", p.offline_attr},
                {"jobs", p.jobs},
                {"virtual", p.virtual_},
                {"network", p.network}};
}

void from_json(const Json& j, SpoolerEntry& p) {
    p = SpoolerEntry{.name = text_field(j, "name"),
                     .port = text_field(j, "port"),
                     .driver = text_field(j, "driver"),
                     .status = count32_field(j, "status"),
                     .offline_attr = flag_field(j, "offline_attr"),
                     .jobs = count32_field(j, "jobs"),
                     .virtual_ = flag_field(j, "virtual"),
                     .network = flag_field(j, "network")};
}

}  // namespace kestrelink
