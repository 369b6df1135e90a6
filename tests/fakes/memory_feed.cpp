/*
 * Serves HTTP requests from a map of URL to body, with 404 for anything else. The other request
 * methods all go through get, so they share its counter and its `down` failure. The mutex is not
 * recursive, so callers of get must not hold it.
 */
#include "fakes/memory_feed.h"

#include "support/temp_dir.h"
#include "util/errors.h"

namespace kestrelink::test {

MemoryFeed::MemoryFeed() {
    platform::set_http_client(this);
}

MemoryFeed::~MemoryFeed() {
    platform::set_http_client(nullptr);
}

HttpReply MemoryFeed::get(const HttpRequest& r) {
    std::lock_guard hold(mu_);
    // Counted before the `down` check, so failed attempts count too.
    ++requests;
    if (!down.empty()) throw RuntimeError(down);
    auto it = files.find(r.url);
    HttpReply reply;
    if (it == files.end()) {
        reply.status = 404;
        reply.reason = "Not Found";
        reply.body = "not found";
    } else {
        reply.status = 200;
        reply.reason = "OK";
        reply.body = it->second;
    }
    return reply;
}

HttpReply MemoryFeed::get_to(const HttpRequest& r, const BodySink& sink) {
    HttpReply reply = get(r);
    sink(ok_body(reply, r.url));
    // The body has been delivered to the sink, so the reply keeps just its status.
    reply.body.clear();
    return reply;
}

HttpReply MemoryFeed::get_to_file(const HttpRequest& r, const std::string& path) {
    HttpReply reply = get(r);
    write_file(path, ok_body(reply, r.url));
    reply.body.clear();
    return reply;
}

HttpReply MemoryFeed::post(const HttpRequest& r, std::string_view body) {
    {
        std::lock_guard hold(mu_);
        // Stored before get, so a post is recorded even when the feed is down.
        posts_.push_back({r, std::string(body)});
    }
    return get(r);
}

std::vector<MemoryFeed::Post> MemoryFeed::posts() const {
    std::lock_guard hold(mu_);
    return posts_;
}

void MemoryFeed::publish(const std::string& feed_url, const TestSigner& signer, const std::string& version) {
    const SignedRelease r = signed_release(signer, version);
    // All three files change under one lock, so no request is answered halfway through a release.
    std::lock_guard hold(mu_);
    files[feed_url + "/manifest.json"] = r.manifest;
    files[feed_url + "/manifest.sig"] = r.signature;
    files[feed_url + "/" + r.file] = r.installer;
}

}  // namespace kestrelink::test
