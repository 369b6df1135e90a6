// The Windows print spooler (winspool). Every call is the Win32 call of the same shape; a failed
// call keeps its GetLastError for last_error() on the calling thread, so the texts built above
// carry the system's own number and message. A printer handle travels as its pointer value.
#include "platform/spooler.h"

#include <windows.h>
#include <winspool.h>

#include <memory>
#include <string_view>

#include "util/lasting.h"
#include "util/win32/wide.h"

namespace kestrelink::platform {

namespace {

thread_local int last_error_number = 0;

bool fail(DWORD code) {
    last_error_number = static_cast<int>(code);
    return false;
}

bool fail_with_last_error() {
    return fail(GetLastError());
}

HANDLE handle_of(PrinterHandle h) {
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(h));
}

std::optional<std::string> text_of(const wchar_t* s) {
    if (!s) return std::nullopt;
    return utf8_of_utf16(std::wstring_view(s));
}

// The buffer an enumeration fills, aligned for the records the spooler lays at its start.
struct EnumBuffer {
    explicit EnumBuffer(size_t size) : words(new uint64_t[(size + 7) / 8]()) {}
    BYTE* bytes() { return reinterpret_cast<BYTE*>(words.get()); }
    std::unique_ptr<uint64_t[]> words;
};

// The two calls of an enumeration: without `out` the size query (no buffer), with it the fill
// of a buffer of `buffer_size` bytes whose records `take` turns into `out`.
template <class Info, class Call, class Take>
bool enumerate(size_t buffer_size, std::vector<Info>* out, size_t* needed, Call call, Take take) {
    DWORD need = 0, count = 0;
    if (!out) {
        const BOOL ok = call(nullptr, 0, &need, &count);
        const DWORD error = GetLastError();
        *needed = need;
        return ok ? true : fail(error);
    }
    if (buffer_size > MAXDWORD) return fail(ERROR_INVALID_PARAMETER);
    EnumBuffer buffer(buffer_size);
    const BOOL ok = call(buffer_size ? buffer.bytes() : nullptr, static_cast<DWORD>(buffer_size), &need, &count);
    const DWORD error = GetLastError();
    *needed = need;
    if (!ok) return fail(error);
    out->clear();
    out->reserve(count);
    for (DWORD i = 0; i < count; ++i)
        out->push_back(take(buffer.bytes(), i));
    return true;
}

class WindowsSpooler : public Spooler {
public:
    bool enum_printers(uint32_t flags, size_t buffer_size, std::vector<PrinterInfo>* out, size_t* needed) override {
        auto call = [flags](BYTE* buf, DWORD size, DWORD* need, DWORD* count) {
            return EnumPrintersW(flags, nullptr, 2, buf, size, need, count);
        };
        auto take = [](BYTE* buf, DWORD i) {
            const PRINTER_INFO_2W& r = reinterpret_cast<const PRINTER_INFO_2W*>(buf)[i];
            PrinterInfo p;
            p.printer_name = text_of(r.pPrinterName);
            p.port_name = text_of(r.pPortName);
            p.driver_name = text_of(r.pDriverName);
            p.attributes = r.Attributes;
            p.status = r.Status;
            p.jobs = r.cJobs;
            return p;
        };
        return enumerate(buffer_size, out, needed, call, take);
    }

    bool enum_ports(size_t buffer_size, std::vector<PortInfo>* out, size_t* needed) override {
        auto call = [](BYTE* buf, DWORD size, DWORD* need, DWORD* count) {
            return EnumPortsW(nullptr, 2, buf, size, need, count);
        };
        auto take = [](BYTE* buf, DWORD i) {
            const PORT_INFO_2W& r = reinterpret_cast<const PORT_INFO_2W*>(buf)[i];
            return PortInfo{text_of(r.pPortName), text_of(r.pMonitorName)};
        };
        return enumerate(buffer_size, out, needed, call, take);
    }

    bool open_printer(const std::string& name, PrinterHandle* handle) override {
        // A name that is not UTF-8 names no printer; it must never open some other one.
        std::wstring wide;
        if (!to_utf16(name, wide)) return fail(ERROR_INVALID_PRINTER_NAME);
        HANDLE h = nullptr;
        if (!OpenPrinterW(wide.data(), &h, nullptr)) return fail_with_last_error();
        *handle = static_cast<PrinterHandle>(reinterpret_cast<uintptr_t>(h));
        return true;
    }

    uint32_t start_doc(PrinterHandle handle, const std::string& doc_name, const std::string& datatype) override {
        std::wstring doc, type;
        if (!to_utf16(doc_name, doc) || !to_utf16(datatype, type)) return fail(ERROR_INVALID_PARAMETER);
        DOC_INFO_1W info = {};
        info.pDocName = doc.data();
        info.pOutputFile = nullptr;
        info.pDatatype = type.data();
        const DWORD job = StartDocPrinterW(handle_of(handle), 1, reinterpret_cast<BYTE*>(&info));
        if (job == 0) fail_with_last_error();
        return job;
    }

    bool start_page(PrinterHandle handle) override {
        return StartPagePrinter(handle_of(handle)) ? true : fail_with_last_error();
    }

    bool write(PrinterHandle handle, const char* data, uint32_t size, uint32_t* written) override {
        DWORD n = 0;
        // The spooler only reads the bytes, though the call is declared to take them writable.
        const BOOL ok = WritePrinter(handle_of(handle), const_cast<char*>(data), size, &n);
        if (!ok) fail_with_last_error();
        *written = n;
        return ok;
    }

    bool end_page(PrinterHandle handle) override {
        return EndPagePrinter(handle_of(handle)) ? true : fail_with_last_error();
    }

    bool end_doc(PrinterHandle handle) override {
        return EndDocPrinter(handle_of(handle)) ? true : fail_with_last_error();
    }

    bool close(PrinterHandle handle) override {
        return ClosePrinter(handle_of(handle)) ? true : fail_with_last_error();
    }

    int last_error() const override { return last_error_number; }
};

}  // namespace

Spooler& native_spooler() {
    static Lasting<WindowsSpooler> s;
    return s.get();
}

}  // namespace kestrelink::platform
