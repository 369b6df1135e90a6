#include "gui/settings_view.h"

#include "common/constants.h"
#include "common/record_fields.h"
#include "gui/look.h"
#include "util/conversions.h"
#include "util/text.h"

namespace kestrelink::gui {

namespace {

constexpr size_t ADDRESS_WIDTH = 20;

// A member as text, "" when it is missing or null.
std::string text_of(const Json& holder, const char* key) {
    const Json v = json_member(holder, key);
    return v.is_null() ? "" : json_text(v);
}

}  // namespace

ServiceLine service_line(const std::optional<Json>& st, bool service_installed) {
    if (st)
        return {"● работает с " + text_of(*st, "started") + " · версия " + text_of(*st, "version"), GREEN,
                "Выключить раздачу", ServiceAction::disable};
    if (service_installed) return {"● служба установлена, но не отвечает", RED, "Запустить", ServiceAction::start};
    return {"● раздача принтеров выключена (этот компьютер только ищет)", GREY, "Включить раздачу",
            ServiceAction::enable};
}

std::string address_lines(const Json& adapters) {
    std::string lines;
    for (const Json& a : adapters) {
        const std::string label = adapter_label(a);
        for (const Json& address : list_field(a, "addresses")) {
            if (!lines.empty()) lines += '\n';
            lines += pad_right(json_text(any_field(address, "ip")) + "/" + json_text(any_field(address, "prefix")),
                               ADDRESS_WIDTH) +
                     "  " + label;
        }
    }
    return lines.empty() ? "нет сетевых адресов" : lines;
}

Json update_source(const std::optional<Json>& st, const Json& local) {
    const Json update = st ? json_member(*st, "update") : Json();
    return truthy(update) ? update : local;
}

UpdateText update_text(const Json& source) {
    std::string text = std::string("Установлена ") + VERSION + ". " + text_of(source, "status");
    if (truthy(json_member(source, "checked"))) text += " (проверено " + text_of(source, "checked") + ")";
    const bool failed = truthy(json_member(source, "error"));
    if (failed) text += "\n" + text_of(source, "error");
    if (truthy(json_member(source, "available")) && truthy(json_member(source, "notes")))
        text += "\nЧто нового: " + text_of(source, "notes");
    return {text, failed ? RED : INK};
}

}  // namespace kestrelink::gui
