/*
 * Puts together the Russian texts about a remote folder from its record and its server's. Wherever
 * the folder is named, the name comes from remote_folder_name, so the card, the dialog and the
 * messages show the same shortened form.
 */
#include "gui/remote_folder_view.h"

#include "gui/folder_common.h"
#include "gui/shown_text.h"
#include "util/text.h"

namespace kestrelink::gui {

std::string remote_folder_name(const RemoteFolderEntry& folder) {
    return shown_text(folder.name, SHOWN_NAME);
}

std::string remote_folder_line(const RemoteFolderEntry& folder) {
    return "папка · " + rights_label(folder.rights) + (folder.need_code ? " · нужен код доступа" : " · без кода");
}

std::string remote_folder_path(const ServerEntry& server, const RemoteFolderEntry& folder,
                               const std::optional<std::string>& letter) {
    // For a folder "Фото" with letter "Z" this gives "\\ip\Фото   подключена как Z:"; without a
    // letter it ends after the name.
    std::string path = "\\\\" + server.ip + "\\" + remote_folder_name(folder);
    if (letter) path += "   подключена как " + *letter + ":";
    return path;
}

ConnectTexts connect_texts(const ServerEntry& server, const RemoteFolderEntry& folder) {
    const std::string name = remote_folder_name(folder);
    // The fallback to the ip is chosen first, and the result is then escaped and cut like a name.
    const std::string host = shown_text(host_if_text(server).value_or(server.ip), SHOWN_NAME);
    return ConnectTexts{.title = "Подключить «" + name + "»",
                        .origin = name + "\nна компьютере " + host + " (" + server.ip + ")",
                        .code_hint = "8 цифр с карточки папки в Kestrelink на " + host};
}

std::string connecting_text(const RemoteFolderEntry& folder, const std::string& letter) {
    return "Подключаю «" + remote_folder_name(folder) + "» как " + letter + ":…";
}

std::string connected_text(const RemoteFolderEntry& folder, const std::string& letter) {
    return "Папка «" + remote_folder_name(folder) + "» подключена как диск " + letter + ":";
}

std::string not_connected_text(const RemoteFolderEntry& folder, const std::string& error) {
    // The error is escaped but not cut to SHOWN_NAME, so a long reason stays readable in full.
    return "Папка «" + remote_folder_name(folder) + "» не подключилась:\n" + one_line(error);
}

}  // namespace kestrelink::gui
