/*
 * Builds a printer list as JSON and swaps it in as the spool folder's list; the JSON form goes
 * through the text form, so both replace the file alike.
 */
#include "support/spool_writer.h"

#include "support/temp_dir.h"

namespace kestrelink::test {

Json spool_printer(const std::string& name, const std::string& port, const std::string& driver) {
    return {{"name", name}, {"port", port}, {"driver", driver}};
}

void write_spool_printers(const std::filesystem::path& spool, const Json& printers) {
    write_spool_text(spool, json_dump(printers));
}

void write_spool_text(const std::filesystem::path& spool, const std::string& text) {
    // In the same folder, so the rename stays within one file system.
    write_file(spool / "printers.json.tmp", text);
    std::filesystem::rename(spool / "printers.json.tmp", spool / "printers.json");
}

}  // namespace kestrelink::test
