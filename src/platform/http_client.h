#pragma once
// The HTTP client the program uses: libcurl's (util/http_client.h) unless a test installed
// another, such as an update feed held in memory.
#include "util/http_client.h"

namespace kestrelink::platform {

HttpClient& http_client();
void set_http_client(HttpClient* client);  // nullptr: libcurl's again

}  // namespace kestrelink::platform
