#pragma once
// A spooler that answers as a test tells it and records every call in order.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/spooler.h"

namespace kestrelink::test {

class FakeSpooler : public platform::Spooler {
public:
    FakeSpooler();            // installs itself
    ~FakeSpooler() override;  // restores the platform's spooler

    std::vector<platform::PrinterInfo> printers;
    std::vector<platform::PortInfo> ports;

    // Call name -> error number it fails with: "EnumPrinters" (the fill call), "EnumPorts" (the
    // fill call), "OpenPrinter", "StartDocPrinter", "StartPagePrinter", "WritePrinter",
    // "EndDocPrinter".
    std::map<std::string, int> fail;
    bool zero_size = false;            // the size query reports 0 although printers exist
    bool grows = false;                // the list grows between size query and fill
    uint32_t write_limit = 0;          // takes at most this many bytes per write (0: whole piece)
    std::optional<int> zero_write_at;  // this write (0-based) succeeds with 0 bytes taken
    int cleanup_error = 6;             // every clean-up call leaves this as the last error
    uint32_t job_id = 42;

    // Every call in order: "EnumPrinters", "EnumPorts", "OpenPrinter", "StartDocPrinter",
    // "StartPagePrinter", "WritePrinter", "EndPagePrinter", "EndDocPrinter", "ClosePrinter".
    std::vector<std::string> calls;
    std::string opened;              // the printer name given to OpenPrinter
    std::string doc_name, datatype;  // as given to StartDocPrinter
    std::vector<uint32_t> offered;   // byte count of every WritePrinter call
    std::string received;            // the bytes taken, in order

    bool enum_printers(uint32_t flags, size_t buffer_size, std::vector<platform::PrinterInfo>* out,
                       size_t* needed) override;
    bool enum_ports(size_t buffer_size, std::vector<platform::PortInfo>* out, size_t* needed) override;
    bool open_printer(const std::string& name, platform::PrinterHandle* handle) override;
    uint32_t start_doc(platform::PrinterHandle handle, const std::string& doc_name,
                       const std::string& datatype) override;
    bool start_page(platform::PrinterHandle handle) override;
    bool write(platform::PrinterHandle handle, const char* data, uint32_t size, uint32_t* written) override;
    bool end_page(platform::PrinterHandle handle) override;
    bool end_doc(platform::PrinterHandle handle) override;
    bool close(platform::PrinterHandle handle) override;
    int last_error() const override { return last_error_; }

private:
    bool failing(const std::string& call);
    bool cleanup(const std::string& call);
    int last_error_ = 0;
};

}  // namespace kestrelink::test
