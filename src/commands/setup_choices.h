#pragma once
// The installer's choices: which printers are shared, whether updates install themselves and
// whether new printers start shared, written into config.json while no service holds the settings.
#include <string>

#include "util/own_folder.h"

namespace kestrelink {

// Applies the choice file at `path` (UTF-8, byte-order mark allowed, LF, CR LF or CR line ends;
// lines share=NAME, known=NAME, auto_update=0|1, auto_share_new=0|1) to the configuration at
// CONFIG_PATH and saves it. Returns 0; 1, changing nothing and logging why as an ERROR, while a
// service runs on the data folder (its next save would undo the choices). A file that cannot be read or is not UTF-8,
// and a failed save, reach the caller (OsError, ValidationError); config.json then holds none of the choices (the new
// printers found first are saved on their own), and no line names the shared printers.
// `data`: the data folder the role holds, through which config.json and its lock are reached.
int apply_setup(const std::string& path, const OwnFolder& data);

}  // namespace kestrelink
