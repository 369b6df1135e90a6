/*
 * Imitates the spooler's call sequence, from listing printers to opening one, writing a document
 * and closing it, with failures chosen by call name. Calls are logged before their outcome is
 * decided, so failed ones appear too. There is no lock, so the test and the code under test must
 * not use it at the same time.
 */
#include "fakes/fake_spooler.h"

namespace kestrelink::test {

namespace {

constexpr platform::PrinterHandle HANDLE = 0x5150;
constexpr int INSUFFICIENT_BUFFER = 122;

template <class T>
bool two_calls(const std::vector<T>& list, bool zero_size, size_t extra, size_t buffer_size, std::vector<T>* out,
               size_t* needed, int& last_error) {
    // An entry counts as 100 bytes, so two printers need 200; the real size of the strings does
    // not matter.
    size_t size = zero_size ? 0 : list.size() * 100;
    *needed = size + extra;
    // The size query passes no `out` and so ends here, with `needed` already set.
    if (!out || buffer_size < *needed) {
        last_error = INSUFFICIENT_BUFFER;
        return false;
    }
    *out = list;
    return true;
}

}  // namespace

FakeSpooler::FakeSpooler() {
    platform::set_spooler(this);
}
FakeSpooler::~FakeSpooler() {
    platform::set_spooler(nullptr);
}

bool FakeSpooler::failing(const std::string& call) {
    calls.push_back(call);
    auto it = fail.find(call);
    if (it == fail.end()) return false;
    last_error_ = it->second;
    return true;
}

bool FakeSpooler::cleanup(const std::string& call) {
    calls.push_back(call);
    // Overwrites the last error although the call succeeds, so code that reads the error after
    // cleaning up gets this one instead of the original.
    last_error_ = cleanup_error;
    return true;
}

bool FakeSpooler::enum_printers(uint32_t, size_t buffer_size, std::vector<platform::PrinterInfo>* out, size_t* needed) {
    // The size query skips the `fail` table, so a configured error strikes the fill call.
    if (!out) {
        calls.push_back("EnumPrinters");
        return two_calls(printers, zero_size, 0, buffer_size, out, needed, last_error_);
    }
    if (failing("EnumPrinters")) return false;
    // With `grows`, two printers are announced as 200 bytes but need 300 here, so a buffer of the
    // announced size is refused.
    return two_calls(printers, zero_size, grows ? 100 : 0, buffer_size, out, needed, last_error_);
}

bool FakeSpooler::enum_ports(size_t buffer_size, std::vector<platform::PortInfo>* out, size_t* needed) {
    if (!out) {
        calls.push_back("EnumPorts");
        return two_calls(ports, false, 0, buffer_size, out, needed, last_error_);
    }
    if (failing("EnumPorts")) return false;
    return two_calls(ports, false, 0, buffer_size, out, needed, last_error_);
}

bool FakeSpooler::open_printer(const std::string& name, platform::PrinterHandle* handle) {
    opened = name;
    if (failing("OpenPrinter")) return false;
    *handle = HANDLE;
    return true;
}

uint32_t FakeSpooler::start_doc(platform::PrinterHandle handle, const std::string& doc, const std::string& type) {
    doc_name = doc;
    datatype = type;
    // The failure check runs first because it also logs the call, whatever the handle.
    if (failing("StartDocPrinter") || handle != HANDLE) return 0;
    return job_id;
}

bool FakeSpooler::start_page(platform::PrinterHandle handle) {
    return !failing("StartPagePrinter") && handle == HANDLE;
}

bool FakeSpooler::write(platform::PrinterHandle handle, const char* data, uint32_t size, uint32_t* written) {
    offered.push_back(size);
    *written = 0;
    if (failing("WritePrinter") || handle != HANDLE) return false;
    // This write is already in `offered`, so its index is the size less one; the first write has
    // index 0.
    if (zero_write_at && static_cast<size_t>(*zero_write_at) == offered.size() - 1) return true;
    uint32_t n = write_limit ? std::min(size, write_limit) : size;
    received.append(data, n);
    *written = n;
    return true;
}

bool FakeSpooler::end_page(platform::PrinterHandle) {
    return cleanup("EndPagePrinter");
}
bool FakeSpooler::end_doc(platform::PrinterHandle) {
    // Unlike the other clean-up calls, this one can be made to fail, and then leaves its own error
    // number.
    if (fail.count("EndDocPrinter")) return !failing("EndDocPrinter");
    return cleanup("EndDocPrinter");
}
bool FakeSpooler::close(platform::PrinterHandle) {
    return cleanup("ClosePrinter");
}

}  // namespace kestrelink::test
