/*
 * Converts a scanned computer's entry to and from JSON and reads values out of it. Whether `reply`
 * is set decides the form everywhere: with it, the host, version and lists come from the answer;
 * without it, the entry's own `host` and `error` count. from_json takes the address and port out
 * of the answer and to_json puts them back, so they are held only once.
 */
#include "common/server_entry.h"

#include <utility>

#include "common/record_fields.h"
#include "util/text.h"

namespace kestrelink {

Json to_json(const ServerEntry& s) {
    // The temporary copy selects the rvalue overload, which may then empty it without touching
    // `s`.
    return to_json(ServerEntry(s));
}

Json to_json(ServerEntry&& s) {
    if (!s.reply)
        return Json{
            {"ip", s.ip}, {"panel", s.panel}, {"host", s.host}, {"error", s.error}, {"printers", Json::array()}};
    // Only the answer is moved from, so `ip` and `panel` can still be read below. Setting a key
    // the answer already has replaces its value and keeps its place.
    Json j = std::move(*s.reply);
    j["ip"] = s.ip;
    j["panel"] = s.panel;
    return j;
}

void from_json(const Json& j, ServerEntry& s) {
    require_object(j);
    const Json panel = json_member(j, "panel");
    ServerEntry out{.ip = text_or(j, "ip"), .panel = panel.is_number_integer() ? panel.get<long long>() : 0};
    // The key's presence alone decides: even an "error" of null or "" makes this the error entry,
    // and other keys such as "version" are then dropped.
    if (j.contains("error")) {
        out.host = json_member(j, "host");
        // A panel that answers with an error of its own words has them shown wherever the entry
        // goes; read here, no list, box or card can show them raw.
        out.error = one_line(text_or(j, "error"));
    } else {
        Json reply = j;
        reply.erase("ip");
        reply.erase("panel");
        out.reply = std::move(reply);
    }
    s = std::move(out);
}

namespace {

std::string shown_text(const Json& value) {
    return value.is_null() ? std::string() : json_text(value);
}

// The items of the answer's list `key`, each read by `read`; the key is gone afterwards.
template <class Record, class Read>
std::vector<Record> take_list(Json& reply, const char* key, Read read) {
    std::vector<Record> out;
    const auto it = reply.find(key);
    if (it == reply.end()) return out;
    if (it->is_array()) {
        out.reserve(it->size());
        // An item that is no object still yields a record, so the count matches the list: an
        // object followed by 5 gives two records.
        for (const Json& item : *it)
            out.push_back(item.is_object() ? read(item) : read(Json::object()));
    }
    // Erased only after the loop, which reads through `it`, and also when the value was no list.
    reply.erase(it);
    return out;
}

}  // namespace

std::string host_text(const ServerEntry& s) {
    return s.reply ? field_text(*s.reply, "host") : shown_text(s.host);
}

std::optional<std::string> host_if_text(const ServerEntry& s) {
    if (s.reply) return text_if_any(*s.reply, "host");
    return s.host.is_string() ? std::optional(s.host.get<std::string>()) : std::nullopt;
}

std::string version_text(const ServerEntry& s) {
    return s.reply ? field_text(*s.reply, "version") : std::string();
}

std::string host_id_text(const ServerEntry& s) {
    return s.reply ? field_text(*s.reply, "host_id") : std::string();
}

// Changes `s`: a second call finds the keys gone and returns empty lists.
ServerLists take_lists(ServerEntry& s) {
    if (!s.reply || !s.reply->is_object()) return {};
    return ServerLists{.printers = take_list<RemotePrinterEntry>(
                           *s.reply, "printers", [](const Json& p) { return p.get<RemotePrinterEntry>(); }),
                       .folders = take_list<RemoteFolderEntry>(*s.reply, "folders", offered_folder)};
}

}  // namespace kestrelink
