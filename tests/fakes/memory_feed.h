#pragma once
// An update feed held in memory, installed as the HTTP client while it lives: URL -> body,
// anything else answers 404. A POST answers as a GET of its URL would, and is kept in `posts`.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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
    HttpReply post(const HttpRequest& r, std::string_view body) override;

    // Puts a manifest for `version` under `feed_url`, signed by `signer`, and its installer.
    void publish(const std::string& feed_url, const TestSigner& signer, const std::string& version);

    std::map<std::string, std::string> files;
    // Not empty: every request fails with this text, the way an unreachable server does.
    std::string down;
    std::atomic<int> requests{0};
    struct Post {
        HttpRequest request;
        std::string body;
    };
    std::vector<Post> posts() const;

private:
    mutable std::mutex mu_;
    std::vector<Post> posts_;
};

}  // namespace kestrelink::test
