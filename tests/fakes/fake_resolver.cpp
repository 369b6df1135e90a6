/*
 * Resolves names from a fixed table and records the questions. The table is const after
 * construction, so the mutex guards just the record.
 */
#include "fakes/fake_resolver.h"

#include <stdexcept>

namespace kestrelink::test {

FakeResolver::FakeResolver(std::map<std::string, std::string> names) : names_(std::move(names)) {
    // Checked before installing: a throwing constructor runs no destructor, so nothing would
    // uninstall the resolver.
    for (const auto& [name, ip] : names_) {
        const auto a = parse_ip(ip);
        if (!a || a->v6) throw std::invalid_argument("not an IPv4 address: " + ip);
    }
    platform::set_resolver(this);
}

FakeResolver::~FakeResolver() {
    platform::set_resolver(nullptr);
}

std::vector<std::string> FakeResolver::asked() const {
    std::lock_guard hold(mu_);
    return asked_;
}

std::optional<IpAddress> FakeResolver::ipv4_of(const std::string& name) {
    {
        std::lock_guard hold(mu_);
        asked_.push_back(name);
    }
    const auto it = names_.find(name);
    if (it == names_.end()) return std::nullopt;
    return parse_ip(it->second);
}

}  // namespace kestrelink::test
