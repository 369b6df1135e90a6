#include "platform/console.h"
#include "platform/machine.h"
#include "platform/processes.h"
#include "platform/seam.h"
#include "platform/self.h"
#include "platform/spooler.h"

namespace kestrelink::platform {

namespace {

Seam<Spooler> spooler_seam;
Seam<Machine> machine_seam;
Seam<Processes> processes_seam;
Seam<Console> console_seam;
Seam<Self> self_seam;

}  // namespace

Spooler& spooler() {
    return spooler_seam.get(native_spooler());
}
void set_spooler(Spooler* s) {
    spooler_seam.set(s);
}

Machine& machine() {
    return machine_seam.get(native_machine());
}
void set_machine(Machine* m) {
    machine_seam.set(m);
}

Processes& processes() {
    return processes_seam.get(native_processes());
}
void set_processes(Processes* p) {
    processes_seam.set(p);
}

Console& console() {
    return console_seam.get(native_console());
}
void set_console(Console* c) {
    console_seam.set(c);
}

Self& self() {
    return self_seam.get(native_self());
}
void set_self(Self* s) {
    self_seam.set(s);
}

}  // namespace kestrelink::platform
