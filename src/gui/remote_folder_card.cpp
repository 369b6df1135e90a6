#include "gui/remote_folder_card.h"

#include "gui/app.h"
#include "gui/find_view.h"
#include "gui/look.h"

namespace kestrelink::gui {

RemoteFolderCard::RemoteFolderCard(const std::string& master, App& app, const Json&, const Json& folder)
    : path_(app.tk().new_path(master)) {
    tk::Interp& tk = app.tk();
    tk.call({"frame", path_, "-background", CARD, "-highlightthickness", 1, "-highlightbackground", "#d7dde5"});
    tk.call({"label", path_ + ".name", "-text", field_text(folder, "name"), "-font", FONT_B, "-foreground", INK,
             "-background", CARD});
    tk.call({"pack", path_ + ".name", "-anchor", "w", "-padx", 10, "-pady", 10});
}

}  // namespace kestrelink::gui
