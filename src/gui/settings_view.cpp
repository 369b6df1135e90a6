#include "gui/settings_view.h"

#include "common/constants.h"
#include "common/record_fields.h"
#include "gui/look.h"
#include "util/conversions.h"
#include "util/text.h"

namespace kestrelink::gui {

namespace {

constexpr size_t ADDRESS_WIDTH = 20;

}  // namespace

ServiceLine service_line(const std::optional<Json>& st, bool service_installed) {
    if (st)
        return {"● работает с " + field_text(*st, "started") + " · версия " + field_text(*st, "version"), GREEN,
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
    std::string text = std::string("Установлена ") + VERSION + ". " + field_text(source, "status");
    if (truthy(json_member(source, "checked"))) text += " (проверено " + field_text(source, "checked") + ")";
    const bool failed = truthy(json_member(source, "error"));
    if (failed) text += "\n" + field_text(source, "error");
    if (truthy(json_member(source, "available")) && truthy(json_member(source, "notes")))
        text += "\nЧто нового: " + field_text(source, "notes");
    return {text, failed ? RED : INK};
}

}  // namespace kestrelink::gui
