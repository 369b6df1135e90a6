#pragma once
// The window's client of the local service, answering as a test tells it; every request is
// recorded. Requests may come from background threads.
//
//   auto api = std::make_shared<FakeApi>();
//   api->answer("/api/status", status);          // GET and POST of that path
//   api->fail("/api/update/install", "новой версии нет");
//   api->down = true;                            // no service: every request an OS error
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "gui/api.h"
#include "util/errors.h"
#include "util/http_client.h"

namespace kestrelink::test {

class FakeApi : public gui::Api {
public:
    FakeApi() : Api("/nonexistent/kestrelink/config.json") {}

    struct Call {
        std::string method, path;
        Json body;
        std::chrono::seconds timeout;
    };

    void answer(const std::string& path, Json reply) {
        std::lock_guard hold(mu_);
        replies_[path] = std::move(reply);
        failures_.erase(path);
    }
    // A RuntimeError with `text`, as the service's {"error": text} arrives.
    void fail(const std::string& path, const std::string& text) {
        std::lock_guard hold(mu_);
        failures_[path] = text;
    }
    bool down = false;

    std::vector<Call> calls() const {
        std::lock_guard hold(mu_);
        return calls_;
    }
    size_t count(const std::string& method, const std::string& path) const {
        size_t n = 0;
        for (const Call& c : calls())
            n += c.method == method && c.path == path;
        return n;
    }

    // A path without an answer: 404 for a GET, {"ok": true} for a POST.
    Json get(const std::string& path, std::chrono::seconds timeout) const override {
        return reply("GET", path, nullptr, timeout);
    }
    Json post(const std::string& path, const Json& obj, std::chrono::seconds timeout) const override {
        return reply("POST", path, obj, timeout);
    }

private:
    Json reply(const std::string& method, const std::string& path, const Json& body,
               std::chrono::seconds timeout) const {
        std::lock_guard hold(mu_);
        calls_.push_back({method, path, body, timeout});
        if (down) throw os_error(ECONNREFUSED, base() + path);
        if (const auto f = failures_.find(path); f != failures_.end()) throw RuntimeError(f->second);
        if (const auto r = replies_.find(path); r != replies_.end()) return r->second;
        if (method == "GET") throw HttpStatusError(404, "Not Found", base() + path);
        return Json{{"ok", true}};
    }

    mutable std::mutex mu_;
    mutable std::vector<Call> calls_;
    std::map<std::string, Json> replies_;
    std::map<std::string, std::string> failures_;
};

}  // namespace kestrelink::test
