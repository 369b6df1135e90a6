#include "fakes/memory_feed.h"

#include "support/temp_dir.h"
#include "util/errors.h"
#include "util/json.h"
#include "util/sha.h"

namespace kestrelink::test {

MemoryFeed::MemoryFeed() {
    platform::set_http_client(this);
}

MemoryFeed::~MemoryFeed() {
    platform::set_http_client(nullptr);
}

HttpReply MemoryFeed::get(const HttpRequest& r) {
    std::lock_guard hold(mu_);
    ++requests;
    if (!down.empty()) throw RuntimeError(down);
    auto it = files.find(r.url);
    return it == files.end() ? HttpReply{404, "not found"} : HttpReply{200, it->second};
}

void MemoryFeed::get_to_file(const HttpRequest& r, const std::string& path) {
    write_file(path, ok_body(get(r), r.url));
}

void MemoryFeed::publish(const std::string& feed_url, const TestSigner& signer, const std::string& version) {
    const std::string installer = "MZ installer " + version;
    const std::string file = "Kestrelink-" + version + "-setup.exe";
    const std::string manifest = json_dump(Json{{"product", "kestrelink"},
                                                {"version", version},
                                                {"file", file},
                                                {"size", installer.size()},
                                                {"sha256", sha256_hex(installer)},
                                                {"notes", "исправления"}});
    std::lock_guard hold(mu_);
    files[feed_url + "/manifest.json"] = manifest;
    files[feed_url + "/manifest.sig"] = signer.sign_hex(manifest);
    files[feed_url + "/" + file] = installer;
}

}  // namespace kestrelink::test
