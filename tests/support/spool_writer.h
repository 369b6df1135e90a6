#pragma once
// The spool folder's printer list (printers.json): the printers the Linux spooler reports as the
// ones Windows lists. The list is replaced in one rename, so a service that lists the printers
// at that moment reads the old list or the new one, never a half-written file.
//
//   write_spool_printers(spool, Json::array({spool_printer("Касса"), spool_printer("Склад", "USB002")}));
#include <filesystem>
#include <string>

#include "util/json.h"

namespace kestrelink::test {

// One printer of the list: its name, its Windows port and its driver.
Json spool_printer(const std::string& name, const std::string& port = "USB001", const std::string& driver = "Generic");

// Replaces the list of the spool folder `spool` (made when missing) by `printers`, a JSON array.
void write_spool_printers(const std::filesystem::path& spool, const Json& printers);
// The same with the file's text as it is, for a list no spooler can read.
void write_spool_text(const std::filesystem::path& spool, const std::string& text);

}  // namespace kestrelink::test
