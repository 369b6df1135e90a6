/*
 * Turns a status snapshot, the adapter list and an update state into the texts, colours and button
 * action that SettingsTab::update_from puts into its widgets. The functions keep no state.
 */
#include "gui/settings_view.h"

#include "common/constants.h"
#include "gui/look.h"
#include "util/conversions.h"
#include "util/text.h"

namespace kestrelink::gui {

namespace {

// The longest IPv4 text with its prefix has 15 + 3 = 18 characters, so such addresses line up.
constexpr size_t ADDRESS_WIDTH = 20;

}  // namespace

ServiceLine service_line(const std::optional<ServiceStatus>& st, bool service_installed) {
    // An answer outweighs service_installed, which is looked at only without a snapshot.
    if (st)
        return {"● работает с " + st->started + " · версия " + st->version, GREEN, "Выключить раздачу",
                ServiceAction::disable};
    if (service_installed) return {"● служба установлена, но не отвечает", RED, "Запустить", ServiceAction::start};
    return {"● раздача принтеров выключена (этот компьютер только ищет)", GREY, "Включить раздачу",
            ServiceAction::enable};
}

std::string address_lines(const std::vector<AdapterEntry>& adapters) {
    std::string lines;
    for (const AdapterEntry& a : adapters) {
        const std::string label = adapter_label(a);
        for (const AdapterAddress& address : a.addresses) {
            if (!lines.empty()) lines += '\n';
            // A text of 15 characters gets 5 blanks and then the fixed two, so the label starts in
            // column 23.
            lines += pad_right(address.ip + "/" + std::to_string(address.prefix), ADDRESS_WIDTH) + "  " + label;
        }
    }
    return lines.empty() ? "нет сетевых адресов" : lines;
}

UpdateState update_source(const std::optional<ServiceStatus>& st, const UpdateState& local) {
    return st && st->update != UpdateState{} ? st->update : local;
}

UpdateText update_text(const UpdateState& source) {
    std::string text = std::string("Установлена ") + VERSION + ". " + source.status;
    // An empty time or error is treated like an absent one, which avoids empty brackets or a blank
    // red line.
    if (source.checked && !source.checked->empty()) text += " (проверено " + *source.checked + ")";
    const bool failed = source.error && !source.error->empty();
    if (failed) text += "\n" + *source.error;
    if (source.available.value_or(false) && truthy(source.notes)) text += "\nЧто нового: " + json_text(source.notes);
    return {text, failed ? RED : INK};
}

}  // namespace kestrelink::gui
