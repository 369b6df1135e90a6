#include "common/server_entry.h"

#include <utility>

#include "common/record_fields.h"

namespace kestrelink {

Json to_json(const ServerEntry& s) {
    return to_json(ServerEntry(s));
}

Json to_json(ServerEntry&& s) {
    if (!s.reply)
        return Json{
            {"ip", s.ip}, {"panel", s.panel}, {"host", s.host}, {"error", s.error}, {"printers", Json::array()}};
    Json j = std::move(*s.reply);
    j["ip"] = s.ip;
    j["panel"] = s.panel;
    return j;
}

void from_json(const Json& j, ServerEntry& s) {
    require_object(j);
    const Json panel = json_member(j, "panel");
    ServerEntry out{.ip = text_or(j, "ip"), .panel = panel.is_number_integer() ? panel.get<long long>() : 0};
    if (j.contains("error")) {
        out.host = json_member(j, "host");
        out.error = text_or(j, "error");
    } else {
        Json reply = j;
        reply.erase("ip");
        reply.erase("panel");
        out.reply = std::move(reply);
    }
    s = std::move(out);
}

}  // namespace kestrelink
