/*
 * Hands one number from a writing process to a reading one through a small JSON file. Both
 * functions swallow standard exceptions, so a failed write ends as a log line and a failed read as
 * an empty optional.
 */
#include "common/panel_port_file.h"

#include <exception>

#include "util/file.h"
#include "util/json.h"
#include "util/log.h"

namespace kestrelink {

void publish_panel_port(const FilePlace& place, long long port) noexcept {
    try {
        write_file_atomic(place, json_dump(Json{{"panel_port", port}}) + "\r\n");
    } catch (const std::exception& e) {
        log_warning("Порт панели для окна не записан в {}: {}", place.subject(), e.what());
    }
}

std::optional<long long> published_panel_port(const std::string& path) noexcept {
    try {
        const Json published = json_parse(read_own_file(path));
        // A list or bare number leaves `port` null, which fails the integer test below, as does
        // the text "8100".
        const Json port = published.is_object() ? json_member(published, "panel_port") : Json();
        if (port.is_number_integer()) return port.get<long long>();
    } catch (const std::exception&) {
        // Missing, unreadable or no JSON: none published.
    }
    return std::nullopt;
}

}  // namespace kestrelink
