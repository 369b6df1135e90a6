#pragma once
// The request handler of the panel port: the HTML page, the JSON API of the window, the printer
// list and driver packages for other computers. One Panel serves one request and is discarded;
// the service object it works on lives as long as the process.
//   panel.cpp       framing of the replies, GET endpoints
//   access.cpp      the access checks (free functions over the request)
//   panel_post.cpp  POST endpoints
//   panel_page.cpp  the HTML page
#include <string>
#include <utility>
#include <vector>

#include "panel/access.h"
#include "panel/http_server.h"
#include "util/json.h"

namespace kestrelink {

class Kestrelink;

namespace test {
class PanelProbe;
}

class Panel {
public:
    using Form = kestrelink::Form;

    // `wrong_passwords` counts the wrong passwords of the page's forms across requests.
    Panel(Kestrelink* app, RecentFailures& wrong_passwords);
    // The server's handler: a fresh Panel over `app` for every request, all of them sharing one
    // count of wrong passwords that lives as long as the handler.
    static HttpHandler handler(Kestrelink* app);

    // Serves the one request of `ex`: GET and POST (the server refuses every other method before
    // this is called). Errors that escape end the connection without a reply.
    void handle(HttpExchange& ex);

private:
    friend class test::PanelProbe;

    void do_GET();
    void do_POST();
    // The POSTs under "/api/": the window's JSON API, and the folder requests of other computers.
    void _api_post(const std::string& path, const std::string& body);
    void _folder_remote(const std::string& path, const std::string& body);

    // Reply functions. Every reply but a driver package goes through one of these.
    void _send(int code, const std::string& body, const std::string& ctype = "text/html; charset=utf-8");
    void _json(int code, const Json& obj);
    // 303 to the page with the notice `msg` ("err=1" when `err`); no body.
    void _redirect(const std::string& msg, bool err = false);

    // Access checks of the request being served (panel/access.h): they answer and send nothing.
    bool _is_local() const;
    bool _local_host() const;
    bool _same_origin() const;
    std::pair<bool, std::string> _can_edit(const Form& form) const;

    // The panel page with the notice `msg` (shown as an error when `err`).
    std::string _page(const std::string& msg, bool err);

    void _driver(const std::string& name);

    Kestrelink* app;
    HttpExchange* ex = nullptr;  // the request being served; set by handle()
    RecentFailures& wrong_passwords;
};

}  // namespace kestrelink
