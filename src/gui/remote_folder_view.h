#pragma once
// What the card of a folder another computer offers and its connect dialog show, worked out
// from the scan's records alone, without a window. The folder's name and the computer's host
// are the other computer's texts: shown as the log shows them (util/text.h one_line), each on
// one line, every break, control and invisible format character escaped, and cut to what fits
// (gui/shown_text.h shown_text); the address is shown whole. The requests keep them as they came.
//
//   const ConnectTexts texts = connect_texts(server, folder);  // texts.title "Подключить «Фото»"
#include <optional>
#include <string>

#include "common/folder_entries.h"
#include "common/server_entry.h"

namespace kestrelink::gui {

// The folder's name, escaped: the card's first row.
std::string remote_folder_name(const RemoteFolderEntry& folder);

// "папка · " + the rights' label + " · нужен код доступа" or " · без кода".
std::string remote_folder_line(const RemoteFolderEntry& folder);

// "\\ip\name", and "   подключена как X:" when the folder is connected here as `letter`.
std::string remote_folder_path(const ServerEntry& server, const RemoteFolderEntry& folder,
                               const std::optional<std::string>& letter);

// The connect dialog's texts that name the folder and its computer; the host is the computer's
// `host`, or its ip when it names none.
struct ConnectTexts {
    std::string title;      // of the window: "Подключить «name»"
    std::string origin;     // name, then on a line of its own "на компьютере host (ip)"
    std::string code_hint;  // "8 цифр с карточки папки в Kestrelink на " + host
};
ConnectTexts connect_texts(const ServerEntry& server, const RemoteFolderEntry& folder);

// The status bar while folder `folder` is connected as `letter`, and the toast once it is.
std::string connecting_text(const RemoteFolderEntry& folder, const std::string& letter);
std::string connected_text(const RemoteFolderEntry& folder, const std::string& letter);
// The error box of a connect that failed: the folder, then `error` on a line of its own. The
// other computer's refusal is part of the error, so it is escaped as well.
std::string not_connected_text(const RemoteFolderEntry& folder, const std::string& error);

}  // namespace kestrelink::gui
