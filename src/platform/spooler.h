#pragma once
// The print spooler, shaped after the Win32 calls the print service makes: two-call
// enumerations (size query, then fill), and a document opened, started, written in pieces,
// ended and closed. Every call reports failure by its result; the error number of the last
// failed call is then read with last_error() on the same thread, before any other call.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrelink::platform {

// The fields of PRINTER_INFO_2 that the service reads. An absent text is nullopt.
struct PrinterInfo {
    std::optional<std::string> printer_name;
    std::optional<std::string> port_name;
    std::optional<std::string> driver_name;
    uint32_t attributes = 0;
    uint32_t status = 0;
    uint32_t jobs = 0;
};

// The fields of PORT_INFO_2 that the service reads.
struct PortInfo {
    std::optional<std::string> port_name;
    std::optional<std::string> monitor_name;
};

using PrinterHandle = uint64_t;

class Spooler {
public:
    virtual ~Spooler() = default;

    // With buffer_size 0 and no `out`: fails and sets `needed` to the size a listing takes
    // (0: nothing to list). With a buffer of at least that size: fills `out` and succeeds; a
    // buffer that has become too small fails.
    virtual bool enum_printers(uint32_t flags, size_t buffer_size, std::vector<PrinterInfo>* out, size_t* needed) = 0;
    virtual bool enum_ports(size_t buffer_size, std::vector<PortInfo>* out, size_t* needed) = 0;

    virtual bool open_printer(const std::string& name, PrinterHandle* handle) = 0;
    // The spooler's job id; 0 is a failure.
    virtual uint32_t start_doc(PrinterHandle handle, const std::string& doc_name, const std::string& datatype) = 0;
    virtual bool start_page(PrinterHandle handle) = 0;
    // May take fewer bytes than offered; `written` tells how many.
    virtual bool write(PrinterHandle handle, const char* data, uint32_t size, uint32_t* written) = 0;
    virtual bool end_page(PrinterHandle handle) = 0;
    virtual bool end_doc(PrinterHandle handle) = 0;
    virtual bool close(PrinterHandle handle) = 0;

    // Error number of this thread's last failed call.
    virtual int last_error() const = 0;
};

Spooler& spooler();
void set_spooler(Spooler* s);  // nullptr: the platform's own again

// The platform's own spooler (the registry's default).
Spooler& native_spooler();

}  // namespace kestrelink::platform
