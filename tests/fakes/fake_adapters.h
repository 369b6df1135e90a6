#pragma once
// A scripted adapter and route table. Installs itself while it lives.
#include <optional>
#include <string>
#include <vector>

#include "platform/adapters.h"

namespace kestrelink::test {

class FakeAdapters : public platform::AdaptersSource {
public:
    FakeAdapters();
    ~FakeAdapters() override;
    FakeAdapters(const FakeAdapters&) = delete;
    FakeAdapters& operator=(const FakeAdapters&) = delete;

    // An adapter that is up, not loopback, with addresses written "a.b.c.d/prefix".
    static platform::Adapter adapter(uint32_t index, std::optional<std::string> name,
                                     std::optional<std::string> description, uint32_t type,
                                     const std::vector<std::string>& addresses);
    // A route from dotted destination and mask texts.
    static platform::Route route(const std::string& dest, const std::string& mask, uint32_t index);

    std::vector<platform::Adapter> adapters;
    bool fail_adapters = false;  // the adapter table cannot be read

    std::vector<platform::Route> routes;
    bool fail_route_count = false;  // the size query fails
    bool fail_routes = false;       // the read after the size query fails
    // Routes that appear between the size query and the read.
    std::vector<platform::Route> routes_added_after_count;

    std::vector<platform::Adapter> read_adapters() override;
    size_t route_count() override;
    std::vector<platform::Route> read_routes(size_t capacity) override;
};

}  // namespace kestrelink::test
