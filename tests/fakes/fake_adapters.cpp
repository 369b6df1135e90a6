/*
 * Serves a test's adapter and route lists through the platform's adapter source, which points at
 * this object from its constructor to its destructor. The tables are plain vectors, filled with
 * values that the static builders parse from text. Routes are read in two steps, a count and then
 * a read with a capacity, and rows queued to appear in between make a read sized by that count
 * fail.
 */
#include "fakes/fake_adapters.h"

#include <algorithm>
#include <stdexcept>

#include "util/errors.h"
#include "util/ip.h"

namespace kestrelink::test {
namespace {

platform::Ipv4Bytes ipv4(const std::string& text) {
    const auto a = parse_ip(text);
    if (!a || a->v6) throw std::invalid_argument("not an IPv4 address: " + text);
    platform::Ipv4Bytes b{};
    std::copy_n(a->bytes.begin(), 4, b.begin());
    return b;
}

}  // namespace

FakeAdapters::FakeAdapters() {
    platform::set_adapters_source(this);
}
FakeAdapters::~FakeAdapters() {
    platform::set_adapters_source(nullptr);
}

platform::Adapter FakeAdapters::adapter(uint32_t index, std::optional<std::string> name,
                                        std::optional<std::string> description, uint32_t type,
                                        const std::vector<std::string>& addresses) {
    platform::Adapter a;
    a.index = index;
    a.name = std::move(name);
    a.description = std::move(description);
    a.type = type;
    a.up = true;
    for (const auto& text : addresses) {
        const auto slash = text.find('/');
        a.addresses.push_back({ipv4(text.substr(0, slash)), std::stoi(text.substr(slash + 1))});
    }
    return a;
}

platform::Route FakeAdapters::route(const std::string& dest, const std::string& mask, uint32_t index) {
    return {ipv4(dest), ipv4(mask), index};
}

std::vector<platform::Adapter> FakeAdapters::read_adapters() {
    if (fail_adapters) throw OsError(111, "буфер мал");
    return adapters;
}

size_t FakeAdapters::route_count() {
    if (fail_route_count) throw OsError(5, "отказано в доступе");
    // Counted before the late rows go in: with 2 routes and 1 late one this returns 2, and
    // read_routes(2) then finds 3 and throws. The late list is emptied, so a retry counts 3 and
    // its read succeeds.
    const size_t n = routes.size();
    routes.insert(routes.end(), routes_added_after_count.begin(), routes_added_after_count.end());
    routes_added_after_count.clear();
    return n;
}

std::vector<platform::Route> FakeAdapters::read_routes(size_t capacity) {
    if (fail_routes) throw OsError(31, "устройство не работает");
    if (routes.size() > capacity) throw OsError(122, "буфер мал");
    return routes;
}

}  // namespace kestrelink::test
