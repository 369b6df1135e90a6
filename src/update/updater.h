#pragma once
// The updater: reads the update feed, accepts a release only when the manifest's Ed25519
// signature verifies against the release key built into the program, downloads the installer
// the manifest names, checks its size and SHA-256 and starts it silently.
//
// The feed is a folder: manifest.json, manifest.sig (the signature as hexadecimal text) and the
// installers. The installer later runs with the service's rights, so neither the transport nor
// the server is trusted: only the signature over the exact bytes of manifest.json.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/constants.h"
#include "common/update_state.h"
#include "platform/folder_handle.h"
#include "util/file.h"
#include "util/json.h"
#include "util/own_folder.h"

namespace kestrelink {

inline constexpr const char* PRODUCT = "kestrelink";
// The release public key; only its private half signs manifests, and it is kept outside.
inline constexpr const char* PUBLIC_KEY = "c993fc333b9cf3a4f6fcf8120f33957ce6152932a535d2bfcace48ee11e973dd";
// The installer's file name, matched whole and case-sensitively; group 1 is its version.
inline constexpr const char* FILE_RE = R"(Kestrelink-(\d+\.\d+\.\d+)-setup\.exe)";

// Upper bounds of the replies: a manifest and a signature are small, and a hostile feed must
// not be able to fill the memory or hold the check for ever. Nominal durations.
inline constexpr size_t MANIFEST_MAX = 1 << 20;
inline constexpr size_t SIGNATURE_MAX = 1 << 10;
inline constexpr std::chrono::seconds FETCH_DEADLINE{120};
inline constexpr std::chrono::seconds INSTALLER_DEADLINE{7200};

// A version text as numbers for ordering: each "."-separated part of decimal digits is its
// value, every other part (an empty one too) 0. Compare the results with <.
std::vector<uint64_t> vtuple(std::string_view v);

// One GET of the feed (User-Agent "Kestrelink-updater", no caching): `timeout` bounds the
// connection and each wait for data, `deadline` the whole transfer; a longer body than
// `max_size` is an error, and so is a status outside 200-299 (HttpStatusError).
std::string _get(const std::string& url, std::chrono::seconds timeout = std::chrono::seconds(30),
                 size_t max_size = MANIFEST_MAX, std::chrono::seconds deadline = FETCH_DEADLINE);

// SHA-256 of a file in lower-case hexadecimal, read in pieces of 1 MiB.
std::string _sha(const std::string& path);

class Updater {
public:
    // The updates folder UPDATES_FOLDER in the data folder `data_dir`, reached by that path: the
    // window's updater, which only checks.
    Updater(std::string current, const std::string& data_dir, const std::string& feed = FEED,
            std::string public_key = PUBLIC_KEY);
    // The updates folder in `data`, the data folder the service holds (a handle of its own on it
    // is kept): made, judged, written and started in through it alone, never by its path.
    Updater(std::string current, const OwnFolder& data, const std::string& feed = FEED,
            std::string public_key = PUBLIC_KEY);
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // A copy of the state: the UpdateState's keys, with the accepted manifest before
    // `available` once a check accepted one.
    Json state() const;
    // The state as the status and the update check's reply show it: without the manifest.
    UpdateState shown_state() const;

    // Fetches and verifies the manifest and records the outcome. One check at a time; never
    // throws for a failure of the feed, which shows in the returned copy.
    Json check();
    // Makes sure the verified installer of the accepted manifest lies in a folder of the updates
    // folder that was made for its download and holds nothing else, and returns its path. Throws.
    std::string download();
    // Whether the file at `path` still is the installer of the accepted manifest, by its size
    // and SHA-256; false before a check accepted one. A caller that starts a downloaded
    // installer itself asks right before the start, as install does: the file may have been
    // replaced since it was verified. Throws only what reading the file throws.
    bool verified(const std::string& path) const;
    // Downloads if needed and starts the installer silently and detached; `on_exit` is called
    // 3 s later. One install at a time; never throws: a failure shows in the state.
    void install(std::function<void()> on_exit = nullptr);

    const std::string& current() const { return current_; }
    const std::string& dir() const { return dir_; }
    const std::string& feed() const { return feed_; }

private:
    // `data`: the data folder held, or none (the updates folder reached by its path `dir`).
    Updater(std::string current, std::optional<OwnFolder> data, std::string dir, const std::string& feed,
            std::string public_key);

    // A verified installer and the folder made for its download alone, held open.
    struct Download {
        platform::FolderHandle folder;
        std::string path;
    };

    void set_status(std::string status);
    Download download_of(const Json& manifest);
    std::optional<Download> earlier_download(const platform::FolderHandle& dir, const std::string& file,
                                             const Json& manifest) const;
    Download fetch(const platform::FolderHandle& dir, const std::string& file, const Json& manifest);
    // The verified installer `file`, open, when `folder` holds it and nothing else.
    std::optional<MeasuredFile> holds_only(const platform::FolderHandle& folder, const std::string& file,
                                           const Json& manifest) const;
    static void clean(const platform::FolderHandle& dir, const std::string& kept);
    platform::FolderHandle own_dir() const;
    static bool written_here(const std::string& name);
    bool verified(const FilePlace& path, const Json& manifest) const;
    // The installer at `path` open to read, when it is the manifest's.
    std::optional<MeasuredFile> verified_file(const FilePlace& path, const Json& manifest) const;

    const std::string current_;
    const std::optional<OwnFolder> data_;
    const std::string dir_;
    const std::string feed_;
    const std::string public_key_;
    std::mutex lock_;              // one check at a time, across both fetches
    std::mutex download_lock_;     // one writer of the ".part" file at a time
    mutable std::mutex state_mu_;  // short guard of state_ and manifest_, never held across network or disk
    UpdateState state_;
    Json manifest_;  // the manifest of the last successful check; null before one
};

}  // namespace kestrelink
