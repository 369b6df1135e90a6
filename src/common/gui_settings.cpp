#include "common/gui_settings.h"

#include <filesystem>
#include <system_error>

#include "util/errors.h"
#include "util/file.h"
#include "util/file_open.h"

namespace kestrelink {

void load_gui_settings(GuiSettings& gui) {
    Json loaded = Json::object();
    std::error_code ec;
    if (std::filesystem::symlink_status(path_from_utf8(gui.path()), ec).type() !=
        std::filesystem::file_type::not_found) {
        try {
            Json parsed = json_parse(read_file(gui.path()), true);
            if (!parsed.is_object()) throw ValidationError("в файле не объект JSON");
            loaded = std::move(parsed);
        } catch (const std::exception&) {
            keep_bad_copy(gui.path());
        }
    }
    gui.with([&](Json& d) { d = std::move(loaded); });
}

void save_gui_settings(GuiSettings& gui) {
    make_parent_folder(gui.path());
    gui.with([&](const Json& d) {
        write_file_atomic(gui.path(), json_dump(d, {.indent = 1, .crlf = true}), {.owner_only = true});
    });
}

}  // namespace kestrelink
