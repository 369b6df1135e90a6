#include "support/win32/wine_printer.h"

#include <windows.h>
#include <winspool.h>

#include <stdexcept>

#include "util/file_open.h"
#include "util/win32/wide.h"

namespace kestrelink::test {

namespace {

// The spooler lists the ports named by the values of this key (Wine's local monitor has them
// there); a printer may stand on a port that is not listed.
constexpr wchar_t PORTS_KEY[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Ports";

[[noreturn]] void refused(const std::string& what, unsigned long code) {
    throw std::runtime_error(what + ": error " + std::to_string(code));
}

void list_port(const std::wstring& port) {
    HKEY key = nullptr;
    LSTATUS rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, PORTS_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) refused("Ports", static_cast<unsigned long>(rc));
    rc = RegSetValueExW(key, port.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), sizeof(wchar_t));
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) refused("Ports", static_cast<unsigned long>(rc));
}

void unlist_port(const std::wstring& port) {
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, PORTS_KEY, port.c_str());
}

// Wine's PostScript driver under the name `driver`; adding it again changes nothing.
void add_driver(const std::string& driver) {
    std::wstring name = utf16_of(driver), file = L"wineps.drv", datatype = L"RAW";
    DRIVER_INFO_3W info = {};
    info.cVersion = 3;
    info.pName = name.data();
    info.pDriverPath = file.data();
    info.pDataFile = file.data();
    info.pConfigFile = file.data();
    info.pDefaultDataType = datatype.data();
    if (!AddPrinterDriverExW(nullptr, 3, reinterpret_cast<BYTE*>(&info), APD_COPY_NEW_FILES))
        refused("AddPrinterDriverExW", GetLastError());
}

}  // namespace

// A printing turn: waited for (never for ever) and given back with the printer. The thread that
// holds the turn takes it again at once, for a second printer of the same test.
std::shared_ptr<void> take_printing_turn() {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Global\\kestrelink-test-printing");
    if (!mutex) refused("CreateMutexW", GetLastError());
    const DWORD waited = WaitForSingleObject(mutex, 240 * 1000);
    // An abandoned turn (a test that died holding it) is this one's now.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        refused("the printing turn of another test", waited == WAIT_TIMEOUT ? WAIT_TIMEOUT : GetLastError());
    }
    return std::shared_ptr<void>(mutex, [](HANDLE m) {
        ReleaseMutex(m);
        CloseHandle(m);
    });
}

namespace {

// One word for /bin/sh, whatever the text holds.
std::string sh_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

// Wine takes a second printer of a name it already has without an error, so every test gives its
// printers names of their own.
WinePrinter::WinePrinter(std::string name, std::string port, const std::string& driver_name)
    : turn_(take_printing_turn()), name_(std::move(name)), port_(std::move(port)) {
    std::wstring printer = utf16_of(name_), on = utf16_of(port_), driver = utf16_of(driver_name);
    std::wstring processor = L"WinPrint", datatype = L"RAW";
    add_driver(driver_name);
    list_port(on);
    PRINTER_INFO_2W info = {};
    info.pPrinterName = printer.data();
    info.pPortName = on.data();
    info.pDriverName = driver.data();
    info.pPrintProcessor = processor.data();
    info.pDatatype = datatype.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
    if (!h) {
        const DWORD error = GetLastError();
        unlist_port(on);
        refused("AddPrinterW «" + name_ + "»", error);
    }
    ClosePrinter(h);
}

WinePrinter::~WinePrinter() {
    if (!kept_) remove_wine_printer(name_, port_);
}

bool remove_wine_printer(const std::string& name, const std::string& port) {
    std::wstring printer = utf16_of(name);
    // Deleting needs the administrator's access; a handle opened without it deletes nothing.
    PRINTER_DEFAULTSW access = {};
    access.DesiredAccess = PRINTER_ALL_ACCESS;
    HANDLE h = nullptr;
    bool deleted = false;
    if (OpenPrinterW(printer.data(), &h, &access)) {
        deleted = DeletePrinter(h) != 0;
        ClosePrinter(h);
    }
    unlist_port(utf16_of(port));
    return deleted;
}

std::string port_writing_to(const std::string& unix_path) {
    return "|cat > " + sh_quoted(unix_path);
}

std::string port_keeping_jobs_in(const std::string& unix_dir) {
    return "|f=" + sh_quoted(unix_dir) + "/$(date +%s%N); cat > \"$f.part\" && mv \"$f.part\" \"$f.prn\"";
}

std::string unix_path_of(const std::filesystem::path& windows_path) {
    // Wine's own export: the path in the Linux file names' encoding, on the process heap.
    using UnixFileName = char*(CDECL*)(const wchar_t*);
    const auto unix_file_name = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unix_file_name) throw std::runtime_error("wine_get_unix_file_name: not under Wine");
    char* path = unix_file_name(windows_path.c_str());
    if (!path) throw std::runtime_error("wine_get_unix_file_name: no Linux path for " + utf8_of(windows_path));
    std::string out = path;
    HeapFree(GetProcessHeap(), 0, path);
    return out;
}

}  // namespace kestrelink::test
