#pragma once
// An update feed held in memory, installed as the HTTP client while it lives: URL -> body,
// anything else answers 404.
#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "platform/http_client.h"
#include "support/test_signer.h"

namespace kestrelink::test {

class MemoryFeed : public HttpClient {
public:
    MemoryFeed();
    ~MemoryFeed() override;
    MemoryFeed(const MemoryFeed&) = delete;
    MemoryFeed& operator=(const MemoryFeed&) = delete;

    HttpReply get(const HttpRequest& r) override;
    HttpReply get_to(const HttpRequest& r, const BodySink& sink) override;
    HttpReply get_to_file(const HttpRequest& r, const std::string& path) override;

    // Puts a manifest for `version` under `feed_url`, signed by `signer`, and its installer.
    void publish(const std::string& feed_url, const TestSigner& signer, const std::string& version);

    std::map<std::string, std::string> files;
    // Not empty: every request fails with this text, the way an unreachable server does.
    std::string down;
    std::atomic<int> requests{0};

private:
    std::mutex mu_;
};

}  // namespace kestrelink::test
