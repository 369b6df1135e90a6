#pragma once
// The window's shared look: the palette, the three fonts, the themed styles and the label of a
// network adapter. Every window, tab and dialog takes its colours and fonts from these names; the
// pictures (printer_picture, folder_pictures) draw with small palettes of their own.
#include <string>

#include "common/adapter_entry.h"
#include "tk/fonts.h"
#include "tk/interp.h"
#include "util/json.h"

namespace kestrelink::gui {

inline constexpr const char* BG = "#eef1f5";      // window, tabs, dialogs, lists
inline constexpr const char* CARD = "#ffffff";    // cards and what sits on them
inline constexpr const char* INK = "#1d2330";     // main text
inline constexpr const char* MUTED = "#6b7280";   // hints and sub-lines
inline constexpr const char* ACCENT = "#1f5fbf";  // the "shared" badge, scan progress, access codes
inline constexpr const char* HEAD = "#1f3a5f";    // the header band
inline constexpr const char* GREEN = "#1e9e55";   // a good state
inline constexpr const char* AMBER = "#e39b17";   // printing, busy, low on supplies
inline constexpr const char* RED = "#d93025";     // a problem; error texts
inline constexpr const char* GREY = "#9aa3ad";    // switched off or out of use
inline constexpr const char* VPN_C = "#b45309";   // a header chip of a VPN adapter
inline constexpr const char* CHIP = "#2f5683";    // a header chip of any other adapter

// Each used in one place: the header band's second text, the status line at the window's foot,
// the log's text.
inline constexpr const char* HEAD_SUB = "#c7d4e6";
inline constexpr const char* STATUS_BAR = "#dde3ea";
inline constexpr const char* LOG_BG = "#fbfcfd";

// The 1-pixel border of a card, by what the card shows.
inline constexpr const char* BORDER_OFF = "#d7dde5";     // nothing to note: not shared, not installed, not connected
inline constexpr const char* BORDER_SHARED = "#8fb3e8";  // offered to the network and working
inline constexpr const char* BORDER_GOOD = "#8fd3a8";    // installed here, a connected or saved drive
inline constexpr const char* BORDER_FAULT = "#e8a29b";   // offered to the network but not working

// The banner over a tab: a pale amber band with a darker edge and brown text.
inline constexpr const char* BANNER_BG = "#fff4e5";
inline constexpr const char* BANNER_BORDER = "#f0c27b";
inline constexpr const char* BANNER_INK = "#7a4b00";

inline constexpr tk::Font FONT{"Segoe UI", 10};             // standard text
inline constexpr tk::Font FONT_B{"Segoe UI Semibold", 11};  // headings
inline constexpr tk::Font FONT_S{"Segoe UI", 9};            // small text

// The adapter's name, followed by " · VPN" for a VPN adapter.
std::string adapter_label(const AdapterEntry& a);

// Sets up the themed styles of the window, once, before its first widget: the theme "vista",
// or "clam" when Tk refuses that with its own error (TkError); then the six style settings.
// Any other error, and a refused "clam", pass to the caller.
void _style(tk::Interp& tk);

}  // namespace kestrelink::gui
