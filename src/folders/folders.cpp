// STAND-IN for the shared folders (see folders.h); the folders subsystem replaces this file.
#include "folders/folders.h"

#include <cstdlib>

#include "common/config.h"
#include "platform/machine.h"
#include "util/clock.h"
#include "util/errors.h"

namespace kestrelink {

namespace {

[[noreturn]] void unsupported() {
    throw RuntimeError("общие папки в этой сборке пока не поддерживаются");
}

}  // namespace

Folders::Folders(Config& cfg) : cfg(cfg) {
    std::lock_guard hold(cfg.lock);
    for (const char* key : {"folders", "folder_clients"})
        if (!cfg.data.contains(key)) cfg.data[key] = Json::object();
}

void Folders::loop(const Event& stop) {
    // Nothing is shared, so there is nothing to reconcile with the system.
    stop.wait();
}

Json Folders::status() {
    return Json::array();
}

Json Folders::public_list() {
    return Json::array();
}

std::string Folders::add(const std::string&, const std::string&, const std::string&, bool) {
    unsupported();
}

void Folders::update(const std::string&, const Json&) {
    unsupported();
}

void Folders::remove(const std::string&) {
    unsupported();
}

// No folder exists, so no computer holds a grant to take away.
void Folders::revoke(const std::string&, const std::string&, const std::string&) {}

Json Folders::connect(const std::string&, const Json&) {
    unsupported();
}

Json Folders::disconnect(const std::string&, const Json&) {
    unsupported();
}

}  // namespace kestrelink
