// Changes a user asks for: one printer's settings, the service switches, and a Windows test page.
// Each accepted change is saved and the listeners reconciled at once, so it takes effect before
// the caller answers; one that cannot be saved takes no effect at all, and no line tells of it.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/config_keys.h"
#include "common/config_read.h"
#include "common/constants.h"
#include "common/printer_settings.h"
#include "platform/processes.h"
#include "print/classify.h"
#include "service/kestrelink.h"
#include "util/conversions.h"
#include "util/errors.h"
#include "util/log.h"
#include "util/text.h"

namespace kestrelink {

namespace {

namespace key = printer_keys;

constexpr std::chrono::seconds TEST_PAGE_LIMIT{60};

// A request value where text is expected. This system's window and panel always send text; any
// other value is taken by its JSON text, and null as nothing.
std::string text_form(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return "";
    return json_dump(v);
}

// A received value the way the settings log line shows it.
std::string as_received(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
    if (v.is_null()) return "None";
    return json_dump(v);
}

bool queue_form(const std::string& q) {
    if (q.empty() || q.size() > QUEUE_MAX) return false;
    for (unsigned char c : q) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

void Kestrelink::update_printer(const std::string& name, const Json& ch) {
    std::optional<std::string> new_title;  // for the lines, once the change is saved
    std::optional<bool> shared;
    // Checked and changed as one step of the configuration: no other change may slip in between
    // the checks against the other printers and the change of this one.
    cfg.change([&](Json& next) {
        Json* map = map_to_change(cfg, next, "printers");
        if (!map || !map->contains(name)) throw ValidationError("нет такого принтера");
        Json& printers_map = *map;
        Json& entry = printers_map[name];

        // A number too big for any integer type is still a number, just out of range.
        const long long port =
            to_int_saturating(ch.contains(key::PORT) ? ch[key::PORT] : json_member(entry, key::PORT));
        if (port < 1 || port > 65535) throw ValidationError("порт вне диапазона 1–65535");
        for (const auto& [other, settings] : printers_map.items()) {
            if (other == name) continue;
            // A stored value that is no whole number holds no port.
            if (settings.get<PrinterSettings>().port == port)
                throw ValidationError("порт " + std::to_string(port) + " уже занят принтером «" + other + "»");
        }
        // The LPD port counts whether LPD is on or not: switching it on later must not collide.
        if (port == to_int_saturating(setting(cfg, "panel_port")) ||
            port == to_int_saturating(setting(cfg, "lpd_port")) || port == DISCOVERY_PORT)
            throw ValidationError("порт " + std::to_string(port) + " занят самой программой");

        const std::string queue =
            strip(text_form(ch.contains(key::QUEUE) ? ch[key::QUEUE] : json_member(entry, key::QUEUE)));
        if (!queue_form(queue)) throw ValidationError("имя очереди LPD — только латиница, цифры, _ . -");

        const std::string old_title = text_form(json_member(entry, key::TITLE));
        std::string title = old_title;
        if (ch.contains(key::TITLE)) {
            title = truthy(ch[key::TITLE]) ? clean_title(text_form(ch[key::TITLE])) : "";
            if (title == name) title.clear();
            if (!title.empty()) {
                const std::string wanted = lower(title);
                for (const auto& [other, settings] : printers_map.items()) {
                    if (other == name) continue;
                    if (wanted == lower(other) || wanted == lower(text_form(json_member(settings, key::TITLE))))
                        throw ValidationError("название «" + title + "» уже у принтера «" + other + "»");
                }
            }
        }

        std::optional<long long> split;
        if (ch.contains(key::SPLIT_IDLE_MS)) {
            const Json& v = ch[key::SPLIT_IDLE_MS];
            split = truthy(v) ? std::max(0LL, to_int_saturating(v)) : 0;
        }

        // Every check has passed: from here on the entry changes.
        const bool was = entry.get<PrinterSettings>().enabled;
        if (title != old_title) new_title = title;
        // In place: the entry keeps its order, and whatever else a hand edit put in it.
        entry[key::TITLE] = title;
        entry[key::PORT] = port;
        entry[key::QUEUE] = queue;
        if (ch.contains(key::ENABLED)) entry[key::ENABLED] = truthy(ch[key::ENABLED]);
        if (split) entry[key::SPLIT_IDLE_MS] = *split;
        const bool now = entry.get<PrinterSettings>().enabled;
        if (was != now) shared = now;
        return true;
    });
    if (new_title)
        log_info("«{}»: название {}", name, new_title->empty() ? "сброшено на имя в Windows" : "«" + *new_title + "»");
    if (shared) log_info("«{}»: {}", name, *shared ? "сделан сетевым" : "убран из сети");
    // Reconciliation takes its own lock before the configuration lock, so it runs only after the
    // configuration lock is released.
    reconcile();
}

void Kestrelink::update_settings(const Json& ch) {
    cfg.change([&](Json& next) {
        for (const ConfigKey& k : SETTABLE_KEYS()) {
            if (!ch.contains(k.name)) continue;
            const Json& v = ch[k.name];
            next[k.name] = k.change == SettingChange::Truth ? Json(truthy(v)) : Json(text_form(v));
        }
        return true;
    });
    std::string accepted;
    if (ch.is_object()) {
        for (const auto& [key, value] : ch.items()) {
            const ConfigKey* k = config_key(key);
            if (!k || k->change == SettingChange::None) continue;
            if (!accepted.empty()) accepted += ", ";
            accepted += key + "=" + as_received(value);
        }
    }
    log_info("Настройки изменены: {}", accepted);
    reconcile();
}

bool Kestrelink::test_page(const std::string& name) {
    if (!present().count(name)) throw ValidationError("нет такого принтера");
    platform::RunOptions options;
    options.timeout = TEST_PAGE_LIMIT;
    options.capture = true;  // the tool's output means nothing to the user; it is dropped
    // A time-out throws TimeoutError once the tool is gone; it reaches the caller as it is.
    const platform::RunResult r =
        platform::processes().run({"rundll32", "printui.dll,PrintUIEntry", "/k", "/n", name}, options);
    log_info("Пробная страница на «{}»: {}", name,
             r.exit_code == 0 ? std::string("отправлена") : "ошибка " + std::to_string(r.exit_code));
    return r.exit_code == 0;
}

}  // namespace kestrelink
