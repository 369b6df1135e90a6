#pragma once
// Names a test gives addresses to; every other name does not resolve. Every question is
// recorded, so a test sees which pieces of text went to the resolver. Installs itself while it
// lives.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/resolver.h"

namespace kestrelink::test {

class FakeResolver : public platform::Resolver {
public:
    explicit FakeResolver(std::map<std::string, std::string> names = {});  // name → dotted IPv4
    ~FakeResolver() override;
    FakeResolver(const FakeResolver&) = delete;
    FakeResolver& operator=(const FakeResolver&) = delete;

    // The names asked so far, in order.
    std::vector<std::string> asked() const;

    std::optional<IpAddress> ipv4_of(const std::string& name) override;

private:
    const std::map<std::string, std::string> names_;
    mutable std::mutex mu_;
    std::vector<std::string> asked_;
};

}  // namespace kestrelink::test
