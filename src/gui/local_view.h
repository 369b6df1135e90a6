#pragma once
// What the tab «Мои принтеры» shows of the service's status, as plain values: the order of the
// printers, every text and colour of a printer's card, the address "Копировать адрес" copies,
// and the request the settings dialog sends. No widget is touched here.
//
//   for (const PrinterEntry& p : local_order(st->printers)) {
//       const CardLook look = card_look(p, app.adapters, app.settings);
//       ...  // look.sub, look.state in look.state_color, look.addr, look.border, look.badge
//   }
//
// A printer's `cfg` is its settings as the configuration stores them, read as the window shows
// them: a missing `enabled` counts as false, so an empty `cfg` (a printer the service has listed
// but has no settings for yet) as not shared; `port` and `queue` are shown as stored and read
// only for a shared printer. Nothing here throws for an odd entry.
#include <optional>
#include <string>
#include <vector>

#include "common/adapter_entry.h"
#include "common/printer_entry.h"
#include "common/shown_settings.h"
#include "util/json.h"

namespace kestrelink::gui {

// The printers in the order of their cards: ordinary before virtual, then those that are not
// yet network printers before those that are, then by name code point by code point; equal keys
// keep their order.
std::vector<PrinterEntry> local_order(const std::vector<PrinterEntry>& printers);

// Whether the printer is shared: its `cfg` `enabled` is true.
bool is_shared(const PrinterEntry& p);

// The shown name: the entry's title when it is not empty, else its Windows name.
std::string shown_name(const PrinterEntry& p);

// The word of a printer kind in the description line; empty for a kind it does not know.
std::string kind_word(const std::string& kind);

struct CardLook {
    std::string sub;          // the description line
    std::string state;        // "● " + state text, with the queue when there is one
    std::string state_color;  // also the picture's lamp
    std::string addr;         // the address block, lines joined by "\n"
    std::string addr_color;
    std::string border;  // the card's highlight colour
    bool badge = false;  // shared and its port open: other computers can print to it
};

// How the card of `p` looks with this computer's `adapters` and the service `settings` (its
// `lpd_enabled`).
CardLook card_look(const PrinterEntry& p, const std::vector<AdapterEntry>& adapters, const ShownSettings& settings);

// The address another computer prints to ("192.168.1.10:9101": the first address of all
// adapters and the RAW port), or none when the printer is not shared or this computer has no
// address. Whether the port is open does not matter.
std::optional<std::string> copy_address(const PrinterEntry& p, const std::vector<AdapterEntry>& adapters);

// The settings dialog's request for the printer `name` with the four fields as typed: port and
// pause read as whole decimal numbers (blanks around and a sign allowed; an empty pause is 0).
// None when either does not read so ("Порт и пауза — числа"). Title and queue go as typed.
std::optional<Json> printer_request(const std::string& name, const std::string& title, const std::string& port,
                                    const std::string& queue, const std::string& split);

}  // namespace kestrelink::gui
