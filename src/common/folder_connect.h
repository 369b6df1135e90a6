#pragma once
// The records of a peer's access to a shared folder (POST /api/folders/connect and
// /api/folders/disconnect on the sharing computer's panel): what the window sends and what the
// service answers. Keys in the order of the fields.
//
//   _post(ip, panel, "/api/folders/connect", to_json(FolderConnectRequest{...}))
//       .get<FolderConnectReply>().password
//
// The requests come from the network: anything but an object reads as one with no values, and
// every value as text the way the service always read it, whatever counts as false (missing,
// null, false, 0, "", [], {}) as "", any other value that is no text as its JSON text. The reply
// needs its `user`, `password` and `share` (LookupError "'key'" for a missing or null one, any
// other value as its text); its `rights` is "change" when missing.
#include <string>

#include "util/json.h"

namespace kestrelink {

struct FolderConnectRequest {
    std::string share{};
    std::string code{};  // as typed; only its digits count
    std::string client_key{};
    std::string client_host{};

    bool operator==(const FolderConnectRequest&) const = default;
};

struct FolderConnectReply {
    bool ok = true;
    std::string share{};
    std::string computer{};
    std::string user{};      // the computer's name, a backslash and the account
    std::string password{};  // new with every connect, never stored by the service
    std::string rights = "change";

    bool operator==(const FolderConnectReply&) const = default;
};

struct FolderDisconnectRequest {
    std::string share{};
    std::string client_key{};

    bool operator==(const FolderDisconnectRequest&) const = default;
};

Json to_json(const FolderConnectRequest& r);
Json to_json(const FolderConnectReply& r);
Json to_json(const FolderDisconnectRequest& r);
void from_json(const Json& j, FolderConnectRequest& r);
void from_json(const Json& j, FolderConnectReply& r);
void from_json(const Json& j, FolderDisconnectRequest& r);

}  // namespace kestrelink
