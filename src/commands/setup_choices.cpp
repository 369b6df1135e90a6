#include "commands/setup_choices.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <optional>
#include <set>
#include <vector>

#include "common/config.h"
#include "common/config_read.h"
#include "common/constants.h"
#include "platform/settings_hold.h"
#include "print/printer_sync.h"
#include "print/spooler.h"
#include "util/errors.h"
#include "util/file.h"
#include "util/log.h"
#include "util/text.h"

namespace kestrelink {

namespace {

struct Choices {
    std::set<std::string> share;  // ordered by bytes, which for UTF-8 is code-point order
    std::set<std::string> known;
    std::optional<bool> auto_update;
    std::optional<bool> auto_share_new;
};

std::string read_choice_file(const std::string& path) {
    std::string bytes = read_file(path);
    if (!is_valid_utf8(bytes)) throw ValidationError(fmt::format("Файл {} — не текст UTF-8", path));
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    return bytes;
}

Choices parse_choices(const std::string& text) {
    Choices ch;
    // Only the breaks of a text file end a line: a printer name may hold any other character, so
    // the wider set of line breaks that splitlines knows must not cut a name.
    for (std::string_view line : text_lines(text)) {
        auto eq = line.find('=');
        const std::string_view key = line.substr(0, eq);
        const std::string value(eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1));
        if (key == "share") {
            ch.share.insert(value);
            ch.known.insert(value);
        } else if (key == "known") {
            ch.known.insert(value);
        } else if (key == "auto_update") {
            ch.auto_update = strip(value) == "1";
        } else if (key == "auto_share_new") {
            ch.auto_share_new = strip(value) == "1";
        }
    }
    return ch;
}

// A printer that found no free port when it was first seen has none until the user gives it
// one. Shared without a port it would stop every reconciliation of the service, so the
// installer leaves it unshared; the log of its discovery already said why.
bool has_port(const Json& settings) {
    auto it = settings.find("port");
    return it != settings.end() && !it->is_null();
}

}  // namespace

int apply_setup(const std::string& path, const OwnFolder& data) {
    // A running service keeps the settings in memory, and its next save would put back what it
    // holds: the choices then change nothing rather than seem to (platform/settings_hold.h).
    const std::optional<platform::SettingsHold> hold = platform::SettingsHold::command(data, CONFIG_LOCK_FILE);
    if (!hold) {
        log_error(
            "Установщик: выбор не применён — работает служба {}, а её следующее сохранение вернуло бы "
            "прежние настройки; остановите службу и повторите",
            APP);
        return 1;
    }
    Config cfg(data, CONFIG_FILE);

    std::vector<SpoolerEntry> printers;
    try {
        printers = enum_printers();
    } catch (const OsError&) {
        // The choices still apply to the printers config.json already knows.
    }
    // Before the file is read on purpose: the file's auto_share_new is meant for printers the
    // service finds later, not for the ones present at installation.
    sync_printers(cfg, printers);

    Choices ch = parse_choices(read_choice_file(path));
    cfg.change([&](Json& next) {
        if (ch.auto_update) next["auto_update"] = *ch.auto_update;
        if (ch.auto_share_new) next["auto_share_new"] = *ch.auto_share_new;
        if (Json* map = map_to_change(cfg, next, "printers"))
            for (auto& [name, settings] : map->items())
                if (ch.known.count(name) && settings.is_object())
                    settings["enabled"] = ch.share.count(name) > 0 && has_port(settings);
        return true;
    });
    // An empty name is a name too: "share=" makes one, and it still takes its place in the list.
    log_info("Установщик: сетевые принтеры — {}",
             ch.share.empty() ? std::string("нет") : fmt::format("{}", fmt::join(ch.share, ", ")));
    return 0;
}

}  // namespace kestrelink
