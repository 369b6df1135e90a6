/*
 * Converts the records of connected drives to and from JSON. Both readers of an entry go through
 * mount_with_panel and differ only in how they treat a panel that is no whole number.
 */
#include "common/folder_mount.h"

#include "util/conversions.h"
#include "util/errors.h"

namespace kestrelink {

namespace {

// Takes the panel already decided, so a field added here reaches from_json and shown_mount alike.
MountEntry mount_with_panel(const Json& j, long long panel) {
    return MountEntry{.letter = field_text(j, "letter"),
                      .ip = field_text(j, "ip"),
                      .panel = panel,
                      .host = field_text(j, "host"),
                      .host_id = field_text(j, "host_id"),
                      .share = field_text(j, "share"),
                      .unc = field_text(j, "unc"),
                      .rights = field_text(j, "rights"),
                      .user = field_text(j, "user"),
                      .persistent = persistent_of(j),
                      .t = field_text(j, "t")};
}

}  // namespace

// The fallback is the constant 8100, not panel_port_default(), so this computer's environment
// override does not change the port assumed for another one.
long long panel_of(const Json& record) {
    const Json panel = json_member(record, "panel");
    return truthy(panel) ? to_int(panel) : PANEL_PORT;
}

bool persistent_of(const Json& record) {
    const Json persistent = json_member(record, "persistent");
    // Null is tested before truth, since truthy alone would turn entries without the key into
    // drives that are not remembered.
    return persistent.is_null() || truthy(persistent);
}

Json to_json(const MountEntry& m) {
    return Json{{"letter", m.letter},
                {"ip", m.ip},
                {"panel", m.panel},
                {"host", m.host},
                {"host_id", m.host_id},
                {"share", m.share},
                {"unc", m.unc},
                {"rights", m.rights},
                {"user", m.user},
                {"persistent", m.persistent},
                {"t", m.t}};
}

Json to_json(const MountResult& r) {
    return Json{{"ok", r.ok}, {"letter", r.letter}, {"unc", r.unc}, {"note", r.note}};
}

void from_json(const Json& j, MountEntry& m) {
    m = mount_with_panel(j, panel_of(j));
}

MountEntry shown_mount(const Json& j) {
    long long panel = PANEL_PORT;
    // When panel_of throws, the assignment does not happen and panel keeps PANEL_PORT. Errors of
    // other types still reach the caller.
    try {
        panel = panel_of(j);
    } catch (const ValidationError&) {
    }
    return mount_with_panel(j, panel);
}

// A missing ok reads as false here, not as the struct's default true.
void from_json(const Json& j, MountResult& r) {
    r = MountResult{.ok = truthy(json_member(j, "ok")),
                    .letter = field_text(j, "letter"),
                    .unc = field_text(j, "unc"),
                    .note = field_text(j, "note")};
}

}  // namespace kestrelink
