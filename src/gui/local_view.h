#pragma once
// What the tab «Мои принтеры» shows of the service's status, as plain values: the order of the
// printers, every text and colour of a printer's card, the address "Копировать адрес" copies,
// and the request the settings dialog sends. No widget is touched here.
//
//   for (const Json& p : local_order(st.at("printers"))) {
//       const CardLook look = card_look(p, app.adapters, app.settings);
//       ...  // look.sub, look.state in look.state_color, look.addr, look.border, look.badge
//   }
//
// A PrinterEntry is read leniently: a missing text counts as empty, a missing `network`,
// `listening` or `cfg` `enabled` as false, and an empty `cfg` (a printer the service has listed
// but has no settings for yet) as not shared. `cfg` `port` and `queue` are read only for a
// shared printer. Nothing here throws for an odd entry.
#include <optional>
#include <string>
#include <vector>

#include "util/json.h"

namespace kestrelink::gui {

// The printers of `printers` (a list of PrinterEntry; anything else counts as none) in the
// order of their cards: ordinary before virtual, then those that are not yet network printers
// before those that are, then by `name` code point by code point; equal keys keep their order.
std::vector<Json> local_order(const Json& printers);

// Whether the printer is shared: its `cfg` `enabled` is true.
bool is_shared(const Json& p);

// The shown name: the entry's `title` when it is a non-empty text, else its `name`.
std::string shown_name(const Json& p);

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

// How the card of `p` looks with this computer's `adapters` (list of AdapterEntry) and the
// service `settings` (its `lpd_enabled`).
CardLook card_look(const Json& p, const Json& adapters, const Json& settings);

// The address another computer prints to ("192.168.1.10:9101": the first address of all
// adapters and the RAW port), or none when the printer is not shared or this computer has no
// address. Whether the port is open does not matter.
std::optional<std::string> copy_address(const Json& p, const Json& adapters);

// The settings dialog's request for the printer `name` with the four fields as typed: port and
// pause read as whole decimal numbers (blanks around and a sign allowed; an empty pause is 0).
// None when either does not read so ("Порт и пауза — числа"). Title and queue go as typed.
std::optional<Json> printer_request(const std::string& name, const std::string& title, const std::string& port,
                                    const std::string& queue, const std::string& split);

}  // namespace kestrelink::gui
