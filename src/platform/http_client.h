#pragma once
// The HTTP client the program uses: the system's (util/http_client.h: libcurl on Linux, WinHTTP
// on Windows) unless a test installed another, such as an update feed held in memory.
#include "util/http_client.h"

namespace kestrelink::platform {

HttpClient& http_client();
void set_http_client(HttpClient* client);  // nullptr: the system's again

}  // namespace kestrelink::platform
