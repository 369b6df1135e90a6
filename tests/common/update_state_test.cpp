// The updater's state as the replies show it: each stage's text both ways; the manifest the
// updater keeps is never part of it.
#include "common/update_state.h"

#include <gtest/gtest.h>

#include "util/errors.h"

namespace kestrelink {
namespace {

// The texts differ where a round trip can slip. available is absent from the first and must stay
// absent, yet as false in the third it must be written. notes is a string in three texts and a
// list in the last, and keeps its kind.
TEST(UpdateState, EachStageReadsAndWritesBackByteForByte) {
    const char* const texts[] = {
        // before any check
        R"({"current": "1.3.4", "latest": null, "notes": "", "checked": null, "error": null, )"
        R"("status": "не проверялось", "installing": false})",
        // a newer release found
        R"({"current": "1.3.4", "latest": "1.4.0", "notes": "исправления", "checked": "05.03.2026 14:07", )"
        R"("error": null, "status": "доступна версия 1.4.0", "installing": false, "available": true})",
        // the check failed
        R"({"current": "1.3.4", "latest": null, "notes": "", "checked": "05.03.2026 14:07", )"
        R"("error": "на полке пока нет выпусков Kestrelink", "status": "не удалось проверить", "installing": false, )"
        R"("available": false})",
        // installing
        R"({"current": "1.3.4", "latest": "1.4.0", "notes": ["первое", "второе"], "checked": "05.03.2026 14:07", )"
        R"("error": null, "status": "устанавливаю 1.4.0…", "installing": true, "available": true})",
    };
    for (const char* text : texts)
        EXPECT_EQ(json_dump(to_json(json_parse(text).get<UpdateState>())), text);

    // A record filled by hand checks the writer without the reader's help. Designated initializers
    // must follow the order in which the struct declares its fields, so reordering them there
    // breaks this.
    const UpdateState st{.current = "1.3.4",
                         .latest = "1.4.0",
                         .notes = "исправления",
                         .checked = "05.03.2026 14:07",
                         .error = std::nullopt,
                         .status = "доступна версия 1.4.0",
                         .installing = false,
                         .available = true};
    // Index 1 is the text of a newer release found; a text inserted before it shifts the index.
    EXPECT_EQ(json_dump(to_json(st)), texts[1]);
    EXPECT_EQ(to_json(st).get<UpdateState>(), st);
}

TEST(UpdateState, TheUpdatersManifestIsLeftOut) {
    // The updater's own state after its first check: the manifest came before `available`.
    const Json kept = json_parse(
        R"({"current": "1.3.4", "latest": "1.4.0", "notes": "", "checked": "05.03.2026 14:07", "error": null, )"
        R"("status": "доступна версия 1.4.0", "installing": false, "manifest": {"product": "kestrelink"}, )"
        R"("available": true})");
    // The expected value is the input less one key, so losing or altering anything besides the
    // manifest fails too.
    Json shown = kept;
    shown.erase("manifest");
    EXPECT_EQ(to_json(kept.get<UpdateState>()), shown);
}

TEST(UpdateState, MissingKeyIsRefused) {
    // available is missing here as well, but the first text above shows that this is accepted; the
    // LookupError is for installing.
    Json st = json_parse(R"({"current": "1.3.4", "latest": null, "notes": "", "checked": null, "error": null, )"
                         R"("status": "не проверялось"})");
    EXPECT_THROW(st.get<UpdateState>(), LookupError);
    // Now the key is there but holds a string, and the error becomes TypeError: a text is not
    // taken for its truth.
    st["installing"] = "нет";
    EXPECT_THROW(st.get<UpdateState>(), TypeError);
}

}  // namespace
}  // namespace kestrelink
