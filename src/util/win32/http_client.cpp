// Stands in for the HTTP client until it is built on WinHTTP.
#include "util/http_client.h"
#include "util/win32/not_implemented.h"

namespace kestrelink {

HttpClient& native_http_client() {
    not_implemented_on_windows("util/http_client");
}

}  // namespace kestrelink
