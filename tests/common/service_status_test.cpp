// The status snapshot: the reply the window reads, both ways, with the records inside it.
#include "common/service_status.h"

#include <gtest/gtest.h>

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

TEST(ServiceStatus, ReplyReadsAndWritesBackByteForByte) {
    const ServiceStatus s = json_parse(STATUS).get<ServiceStatus>();
    EXPECT_EQ(json_dump(to_json(s)), STATUS);
    EXPECT_EQ(to_json(s).get<ServiceStatus>(), s);

    ASSERT_EQ(s.printers.size(), 1u);
    EXPECT_EQ(s.printers[0].kind, "office");
    ASSERT_EQ(s.jobs.size(), 1u);
    EXPECT_EQ(s.jobs[0].info, "задание №1");
    EXPECT_EQ(s.update.status, "не проверялось");
    EXPECT_EQ(s.settings.panel_port, Json("8123"));
}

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

TEST(ServiceStatus, RepliesMissingAPartAreRefused) {
    struct Case {
        const char* what;
        const char* key;
        Json value;  // null: the key is removed
    };
    const Case cases[] = {
        {"no start time", "started", nullptr},
        {"adapters no list", "adapters", Json::object()},
        {"a job that is no record", "jobs", Json::array({1})},
        {"settings no object", "settings", Json::array()},
    };
    for (const Case& c : cases) {
        Json j = json_parse(STATUS);
        if (c.value.is_null())
            j.erase(c.key);
        else
            j[c.key] = c.value;
        EXPECT_THROW(j.get<ServiceStatus>(), Error) << c.what;
    }
}

}  // namespace
}  // namespace kestrelink
