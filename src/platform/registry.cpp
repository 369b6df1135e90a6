// Every seam of the platform: the installed implementation or the platform's own one.
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/adapters.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/elevation.h"
#include "platform/folder_rights.h"
#include "platform/http_client.h"
#include "platform/local_users.h"
#include "platform/machine.h"
#include "platform/ownership.h"
#include "platform/paths.h"
#include "platform/process_exit.h"
#include "platform/processes.h"
#include "platform/resolver.h"
#include "platform/self.h"
#include "platform/shell.h"
#include "platform/spooler.h"
#include "platform/udp.h"
#include "util/lasting.h"
#include "util/seam.h"

namespace kestrelink::platform {

namespace {

// One seam for each replaceable interface. Each is reached only through its getter and setter
// below, so a new interface needs its own seam, getter and setter here.
Seam<Spooler> spooler_seam;
Seam<Machine> machine_seam;
Seam<Processes> processes_seam;
Seam<Console> console_seam;
Seam<Self> self_seam;
Seam<AdaptersSource> adapters_seam;
Seam<HttpClient> http_client_seam;
Seam<Resolver> resolver_seam;
Seam<Datagrams> datagrams_seam;
Seam<Paths> paths_seam;
Seam<Elevation> elevation_seam;
Seam<LocalUsers> local_users_seam;
Seam<FolderRights> folder_rights_seam;
Seam<Drives> drives_seam;
Seam<Shell> shell_seam;
Seam<Ownership> ownership_seam;

// A function rather than an object, so it is held by value behind its own lock.
struct ExitSeam {
    // Guards fn: a std::function cannot be copied in one thread while another assigns it.
    std::mutex mu;
    // Empty until a function is installed, which exit_process takes as the real exit.
    ExitFn fn;
};

// An exit for an update runs on a timer thread while the process may already be ending.
ExitSeam& exit_seam() {
    // Built at the first call; the language makes that first construction safe even when several
    // threads arrive together.
    static Lasting<ExitSeam> seam;
    return seam.get();
}

}  // namespace

// The native function is handed over uncalled, so it is up to the seam whether to call it. The
// getters below follow the same pattern.
Spooler& spooler() {
    return spooler_seam.get(native_spooler);
}
// Nothing here copies or deletes the object, so whoever installs it keeps ownership. This holds
// for the setters below too.
void set_spooler(Spooler* s) {
    spooler_seam.set(s);
}

Machine& machine() {
    return machine_seam.get(native_machine);
}
void set_machine(Machine* m) {
    machine_seam.set(m);
}

Processes& processes() {
    return processes_seam.get(native_processes);
}
void set_processes(Processes* p) {
    processes_seam.set(p);
}

Console& console() {
    return console_seam.get(native_console);
}
void set_console(Console* c) {
    console_seam.set(c);
}

Self& self() {
    return self_seam.get(native_self);
}
void set_self(Self* s) {
    self_seam.set(s);
}

AdaptersSource& adapters_source() {
    return adapters_seam.get(native_adapters_source);
}
void set_adapters_source(AdaptersSource* source) {
    adapters_seam.set(source);
}

HttpClient& http_client() {
    return http_client_seam.get(native_http_client);
}
void set_http_client(HttpClient* client) {
    http_client_seam.set(client);
}

Resolver& resolver() {
    return resolver_seam.get(native_resolver);
}
void set_resolver(Resolver* r) {
    resolver_seam.set(r);
}

Datagrams& datagrams() {
    return datagrams_seam.get(native_datagrams);
}
void set_datagrams(Datagrams* d) {
    datagrams_seam.set(d);
}

Paths& paths() {
    return paths_seam.get(native_paths);
}
void set_paths(Paths* p) {
    paths_seam.set(p);
}

Elevation& elevation() {
    return elevation_seam.get(native_elevation);
}
void set_elevation(Elevation* e) {
    elevation_seam.set(e);
}

LocalUsers& local_users() {
    return local_users_seam.get(native_local_users);
}
void set_local_users(LocalUsers* users) {
    local_users_seam.set(users);
}

FolderRights& folder_rights() {
    return folder_rights_seam.get(native_folder_rights);
}
void set_folder_rights(FolderRights* rights) {
    folder_rights_seam.set(rights);
}

Drives& drives() {
    return drives_seam.get(native_drives);
}
void set_drives(Drives* d) {
    drives_seam.set(d);
}

Shell& shell() {
    return shell_seam.get(native_shell);
}
void set_shell(Shell* s) {
    shell_seam.set(s);
}

// give_to_owner_alone asks others_may_read through this getter, so an installed fake decides there
// whether a file gets replaced.
Ownership& ownership() {
    return ownership_seam.get(native_ownership);
}
void set_ownership(Ownership* o) {
    ownership_seam.set(o);
}

void set_exit_function(ExitFn fn) {
    ExitSeam& s = exit_seam();
    // Held until the assignment is done, so exit_process copies either the old function or the new
    // one, never a half-written one.
    std::lock_guard hold(s.mu);
    s.fn = std::move(fn);
}

void exit_process(int code) {
    ExitFn fn;
    {
        // Only the copy is made under the lock. Were the lock still held during the call, a
        // function that itself calls set_exit_function would deadlock, and the endless sleep below
        // would block every later caller.
        ExitSeam& s = exit_seam();
        std::lock_guard hold(s.mu);
        // A copy, not a move: the installed function stays in place for further exits, and
        // replacing it meanwhile does not disturb this call.
        fn = s.fn;
    }
    // _Exit does not return, so the call below is reached only with a function installed.
    if (!fn) std::_Exit(code);
    fn(code);
    // The process would have ended here: the caller must never go on, whatever it holds.
    while (true)
        std::this_thread::sleep_for(std::chrono::hours(24));
}

}  // namespace kestrelink::platform
