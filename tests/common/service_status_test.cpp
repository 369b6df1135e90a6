// The status snapshot: the reply the window reads, both ways, with the records inside it.
#include "common/service_status.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/lenient_status.h"

#include "util/errors.h"

namespace kestrelink {
namespace {

// A reply of GET /api/status as the service sends it.
const std::string STATUS =
    R"({"version": "1.3.4", "host": "KASSA-1", "host_id": "3d1219c7c4c5404aaa1f6d2a48adfda4", )"
    R"("adapters": [{"index": 4, "name": "eth0", "description": "virtio_net", "type": 6, "vpn": false, )"
    R"("addresses": [{"ip": "192.168.1.10", "prefix": 24}]}], )"
    R"("printers": [{"name": "Кухня HP LaserJet", "port": "USB001", "driver": "HP Universal Printing PCL 6", )"
    R"("status": 0, "offline_attr": false, "jobs": 2, "virtual": false, "network": false, "title": "Кухня", )"
    R"("status_text": "готов", "cfg": {"enabled": true, "port": 9100, "queue": "kuhnya", "split_idle_ms": 0, )"
    R"("title": " Кухня "}, "kind": "office", "listening": true}], )"
    R"("jobs": [{"t": "14.12.2026 21:34:38", "printer": "Кухня", "proto": "RAW", "peer": "127.0.0.1", "size": 5, )"
    R"("ok": true, "info": "задание №1"}], "lpd": true, )"
    R"("settings": {"lpd_enabled": true, "lpd_port": 515, "panel_port": "8123", "auto_share_new": true, )"
    R"("discovery": true, "share_drivers": true, "auto_update": true, "scan_extra": null}, )"
    R"("update": {"current": "1.3.4", "latest": null, "notes": "", "checked": null, "error": null, )"
    R"("status": "не проверялось", "installing": false}, "folders": [], "computer": "KASSA-1", )"
    R"("data_dir": "C:\\ProgramData\\Kestrelink", "started": "14.12.2026 21:34"})";

// Whole texts are compared, so a lost key, another key order or other spacing fails here, as does
// Cyrillic written as escapes. Nulls count too: scan_extra, latest, checked and error must come
// back as null and not vanish.
TEST(ServiceStatus, ReplyReadsAndWritesBackByteForByte) {
    const ServiceStatus s = json_parse(STATUS).get<ServiceStatus>();
    EXPECT_EQ(json_dump(to_json(s)), STATUS);
    // Goes from record to JSON and back with no text between, so the equality of the records is
    // put to use as well.
    EXPECT_EQ(to_json(s).get<ServiceStatus>(), s);

    // ASSERT ends the test on a wrong count, before index 0 is used on an empty list.
    ASSERT_EQ(s.printers.size(), 1u);
    EXPECT_EQ(s.printers[0].kind, "office");
    ASSERT_EQ(s.jobs.size(), 1u);
    EXPECT_EQ(s.jobs[0].info, "задание №1");
    EXPECT_EQ(s.update.status, "не проверялось");
    // The reply sends panel_port as a string but lpd_port as the number 515. This setting keeps
    // the JSON kind it came with, so the number 8123 would not match.
    EXPECT_EQ(s.settings.panel_port, Json("8123"));
}

// Three fields are filled and the rest of the expected text comes from defaults. Absence shows in
// two ways: latest, checked and error are written as null, while unset settings and the update's
// available are left out altogether.
TEST(ServiceStatus, FreshServiceWritesEveryKeyInOrder) {
    ServiceStatus s;
    s.version = "1.3.4";
    s.host = "h";
    s.host_id = "id";
    EXPECT_EQ(json_dump(to_json(s)),
              R"({"version": "1.3.4", "host": "h", "host_id": "id", "adapters": [], "printers": [], "jobs": [], )"
              R"("lpd": false, "settings": {}, "update": {"current": "", "latest": null, "notes": "", )"
              R"("checked": null, "error": null, "status": "", "installing": false}, "folders": [], "computer": "", )"
              R"("data_dir": "", "started": ""})");
}

// Each row spoils one part of a reply that otherwise reads, so the refusal comes from that part.
// The lenient reader is milder with some of the same damage: there, settings given as a list read
// as no settings.
TEST(ServiceStatus, RepliesMissingAPartAreRefused) {
    struct Case {
        const char* what;
        const char* key;
        Json value;  // null: the key is removed
    };
    // A nullptr becomes a null Json, which the loop takes as the order to erase the key. A row in
    // this form therefore cannot stand for a key that is present and null.
    const Case cases[] = {
        {"no start time", "started", nullptr},
        {"adapters no list", "adapters", Json::object()},
        {"a job that is no record", "jobs", Json::array({1})},
        {"settings no object", "settings", Json::array()},
    };
    for (const Case& c : cases) {
        // Parsed anew for each row, so the damage of one does not carry over into the next.
        Json j = json_parse(STATUS);
        if (c.value.is_null())
            j.erase(c.key);
        else
            j[c.key] = c.value;
        // A class derived from Error passes too, so the rows do not pin which kind of refusal they
        // get.
        EXPECT_THROW(j.get<ServiceStatus>(), Error) << c.what;
    }
}

// The reply above with a shared folder that a computer connected.
Json full_reply() {
    Json j = json_parse(STATUS);
    // Replaces the empty list under a key that is already there, so folders keeps its place
    // between update and computer. The byte comparison in the lenient test depends on that order.
    j["folders"] = json_parse(
        R"([{"name": "Фото", "path": "C:\\Общие\\Фото", "rights": "change", "code": "1234-5678", "state": "", )"
        R"("exists": true, "clients": [{"id": "c-1", "host": "PC-2", "ip": "10.0.0.7", "since": "01.03.2025 10:00", )"
        R"("seen": "02.03.2025 09:15", "account": "klc_c-1"}]}])");
    return j;
}

// The window's reading: a full reply as the strict reader reads it and as it was sent, and what
// an older service or an odd value reads as.
TEST(LenientStatus, AFullReplyReadsAsTheStrictReaderReadsItAndWritesBackByteForByte) {
    const Json reply = full_reply();
    const std::optional<ServiceStatus> st = read_status_leniently(reply);
    ASSERT_TRUE(st);
    // The strict reader is the yardstick: on a well-formed reply the two readers must give equal
    // records.
    EXPECT_EQ(*st, reply.get<ServiceStatus>());
    EXPECT_EQ(json_dump(to_json(*st)), json_dump(reply));
    // folders is optional because its absence means something: nullopt is a reply without the key,
    // an empty list a service that shares nothing. The ASSERTs guard the accesses below.
    ASSERT_TRUE(st->folders);
    ASSERT_EQ(st->folders->size(), 1u);
    EXPECT_EQ(st->folders->at(0).clients.at(0).host, "PC-2");
    EXPECT_EQ(st->settings.panel_port, Json("8123"));
    // In the reply a printer's keys lie side by side, but the record splits them: jobs goes to the
    // nested spooler part, while title and cfg stay on the entry itself.
    EXPECT_EQ(st->printers.at(0).spooler.jobs, 2u);
}

TEST(LenientStatus, AnOlderServiceOrAnOddValueReadsAsTheWindowShowsIt) {
    const Json full = full_reply();
    struct Case {
        const char* what;
        Json patch;  // merged into the full reply; a null value removes the key
        std::function<void(const ServiceStatus&)> check;
    };
    // Patches work on top-level keys alone. A row for printers, jobs or folders thus brings a
    // complete new list, and a null inside such a value is data for the reader, not an order to
    // erase.
    const Case cases[] = {
        {"no folders: an older service",
         {{"folders", nullptr}},
         [](const ServiceStatus& s) { EXPECT_FALSE(s.folders.has_value()); }},
        {"folders of another kind: none shared",
         {{"folders", "нет"}},
         [](const ServiceStatus& s) { EXPECT_EQ(s.folders, std::vector<SharedFolderEntry>{}); }},
        {"no version", {{"version", nullptr}}, [](const ServiceStatus& s) { EXPECT_EQ(s.version, ""); }},
        {"a version of another kind in its JSON form",
         {{"version", 2}},
         [](const ServiceStatus& s) { EXPECT_EQ(s.version, "2"); }},
        {"no adapters, no printers, no jobs",
         {{"adapters", nullptr}, {"printers", nullptr}, {"jobs", nullptr}},
         [](const ServiceStatus& s) { EXPECT_TRUE(s.adapters.empty() && s.printers.empty() && s.jobs.empty()); }},
        {"items that are no records are passed over",
         {{"printers", Json::array({1, "x", nullptr})}},
         [](const ServiceStatus& s) { EXPECT_TRUE(s.printers.empty()); }},
        {"settings of another kind: none",
         {{"settings", Json::array()}},
         [](const ServiceStatus& s) { EXPECT_EQ(s.settings, ShownSettings{}); }},
        {"a setting missing stays missing, one null stays null",
         {{"settings", {{"lpd_enabled", nullptr}}}},
         [](const ServiceStatus& s) {
             // The patch swaps the whole settings object for one that holds only a null
             // lpd_enabled. That inner null is kept, so the setting is present and null, whereas
             // discovery, true in the full reply, is gone and reads as nullopt.
             EXPECT_EQ(s.settings.lpd_enabled, Json(nullptr));
             EXPECT_FALSE(s.settings.discovery.has_value());
         }},
        {"no update: none given",
         {{"update", nullptr}},
         [](const ServiceStatus& s) { EXPECT_EQ(s.update, UpdateState{}); }},
        {"an empty update: none given",
         {{"update", Json::object()}},
         [](const ServiceStatus& s) { EXPECT_EQ(s.update, UpdateState{}); }},
        {"lpd of another kind: its truth", {{"lpd", 1}}, [](const ServiceStatus& s) { EXPECT_TRUE(s.lpd); }},
        {"a printer's keys of another kind: their defaults",
         {{"printers", Json::array({{{"name", "P"}, {"title", 5}, {"jobs", "3"}, {"network", 1}}})}},
         [](const ServiceStatus& s) {
             ASSERT_EQ(s.printers.size(), 1u);
             const PrinterEntry& p = s.printers[0];
             EXPECT_EQ(p.spooler.name, "P");
             // Text fields do not all fall back alike: a title of 5 reads as empty, though a
             // version of 2 reads as the text "2".
             EXPECT_EQ(p.title, "");
             // The string "3" is not parsed; the count falls back to 0. A network of 1 does count,
             // as true, the way lpd does.
             EXPECT_EQ(p.spooler.jobs, 0u);
             EXPECT_TRUE(p.spooler.network);
             EXPECT_FALSE(p.listening);
             // The patched printer has no cfg; it reads as an empty object, not as null.
             EXPECT_EQ(p.cfg, Json::object());
         }},
        {"a job's size that is no whole number from 0: 0",
         {{"jobs", Json::array({{{"t", "x"}, {"size", -5}}, {{"t", "y"}, {"size", "512"}}})}},
         [](const ServiceStatus& s) {
             // A bad size costs only the size: both jobs stay in the list, in order. The -5 must
             // not wrap round to a large unsigned value, and the text "512" is not converted.
             ASSERT_EQ(s.jobs.size(), 2u);
             EXPECT_EQ(s.jobs[0].size, 0u);
             EXPECT_EQ(s.jobs[1].size, 0u);
             EXPECT_EQ(s.jobs[1].peer, "");
         }},
        {"a folder without a state: not checked yet; without a code: one that has it",
         {{"folders", Json::array({{{"name", "Фото"}, {"state", nullptr}, {"exists", 1}},
                                   {{"name", "Сканы"}, {"code", 0}},
                                   {{"name", "Отчёты"}, {"code", "1234-5678"}}})}},
         [](const ServiceStatus& s) {
             ASSERT_EQ(s.folders->size(), 3u);
             EXPECT_FALSE(s.folders->at(0).state.has_value());
             EXPECT_TRUE(s.folders->at(0).exists);
             // Three outcomes for code: no key gives nullopt, a value of another kind such as 0
             // gives an empty text, and a string is kept.
             EXPECT_EQ(s.folders->at(0).code, std::nullopt);
             EXPECT_EQ(s.folders->at(1).code, "");
             EXPECT_EQ(s.folders->at(2).code, "1234-5678");
         }},
    };
    for (const Case& c : cases) {
        // Names the row in failures raised inside its check as well.
        SCOPED_TRACE(c.what);
        Json reply = full;
        for (const auto& [key, value] : c.patch.items()) {
            if (value.is_null())
                reply.erase(key);
            else
                reply[key] = value;
        }
        const std::optional<ServiceStatus> st = read_status_leniently(reply);
        // This ASSERT ends the whole test. One inside a check lambda leaves only that lambda, and
        // the loop goes on with the next row.
        ASSERT_TRUE(st);
        c.check(*st);
    }
}

TEST(LenientStatus, AReplyThatIsNoObjectIsNoStatusAndAnEmptyOneReadsEmpty) {
    // Null, a list, a text and a number each give nullopt, which tells no status apart from a
    // status without content.
    for (const Json& reply : {Json(), Json::array(), Json("ok"), Json(1)})
        EXPECT_FALSE(read_status_leniently(reply)) << reply;
    // An object with no keys is the extreme case of an older service: the parts fall back one by
    // one, and folders is nullopt, not an empty list.
    const std::optional<ServiceStatus> empty = read_status_leniently(Json::object());
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->folders.has_value());
    EXPECT_EQ(empty->version, "");
    EXPECT_EQ(empty->update, UpdateState{});
}

}  // namespace
}  // namespace kestrelink
