#pragma once
// The shared folders' records as tests write them into a config.json or expect them in a view,
// built from the records' own types so their keys and order are the ones the service writes.
//
//   load({{"folders", {{"Фото", folder_record("D:\\Фото", "read", "1234-5678")}}}});
//   EXPECT_EQ(f->status()[0], shared_entry("Фото", "D:\\Фото", ...));
#include <optional>
#include <string>

#include "common/folder_settings.h"
#include "util/json.h"

namespace kestrelink::test {

// A folder record with its five keys in the file's order, opened at CREATED; with `place` also
// the place its path led to, as the service records it.
inline constexpr const char* CREATED = "01.03.2025 10:00";
inline Json folder_record(const std::string& path, const std::string& rights, const std::string& code,
                          const Json& grants = Json::object(), const std::optional<std::string>& place = std::nullopt,
                          const std::string& created = CREATED) {
    Json j =
        to_json(FolderSettings{.path = path, .rights = rights, .code = code, .created = created, .final_path = place});
    // The grants stay as the test wrote them, so a test can hand in a map edited by hand.
    j["grants"] = grants;
    return j;
}

// A client's record with its four keys in the file's order.
inline Json folder_client_record(const std::string& account, const std::string& host, const std::string& ip,
                                 const std::string& seen) {
    return to_json(FolderClientRecord{.account = account, .host = host, .ip = ip, .seen = seen});
}

}  // namespace kestrelink::test
