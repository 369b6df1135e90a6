#include "platform/owner_alone.h"

#include <optional>

#include "platform/native_handle.h"
#include "platform/ownership.h"
#include "util/file.h"
#include "util/file_open.h"
#include "util/system_file.h"

namespace kestrelink::platform {

bool give_to_owner_alone(const FilePlace& place, bool roles) {
    const std::string& path = place.subject();
    std::string bytes;
    {
        // Judged and read through one open: the name may lead elsewhere by the time it is asked again.
        const std::optional<MeasuredFile> file = open_own_measured(place);
        if (!file) return false;
        unsigned long long names = 0;
        if (!count_names(file->file.get(), names) || names != 1) return false;
        const SystemHandle h = system_handle_of(file->file.get());
        if (!ownership().others_may_read(reinterpret_cast<native_handle>(h), path)) return false;
        bytes = read_every_byte(h, path);
    }
    write_file_atomic(place, bytes, {.owner_only = true, .roles_only = roles});
    return true;
}

}  // namespace kestrelink::platform
