/*
 * Wraps the platform's drive and credential calls for mapping network folders: it words their
 * errors, stores and removes logons, and finds usable drive letters. Error numbers pass through
 * system_text, which both _wnet_error and save_credential use. free_letters relies on drive_state
 * to rule out letters that Windows merely remembers.
 */
#include "folders/drives.h"

#include "platform/drives.h"
#include "platform/elevation.h"
#include "util/errors.h"
#include "util/text.h"

namespace kestrelink {

namespace {

// A remote name may be this long, in UTF-16 units.
constexpr size_t REMOTE_CAPACITY = 1024;

// What the user reads when Windows has no message of its own for a number.
constexpr const char* NO_SYSTEM_TEXT = "Windows не описывает эту ошибку";

std::string system_text(uint32_t code) {
    // Stripped before the test, so a message of nothing but whitespace also gets the substitute
    // text.
    std::string text = strip(platform::drives().error_text(code));
    return text.empty() ? NO_SYSTEM_TEXT : text;
}

}  // namespace

// The length is repeated in the header's declaration and must change with the list. A shorter list
// would still compile, leaving entries with code 0 and a null hint.
const std::array<WnetHint, 9> WNET_HINTS{{
    {1219,
     "к этому компьютеру уже есть подключение под другим именем пользователя. Отключите его (net use) или "
     "подключите папку по другому адресу компьютера"},
    {53, "компьютер не найден по сети или закрыт порт 445 (SMB)"},
    {67, "папка не найдена на том компьютере"},
    {1326, "Windows на том компьютере не принял вход — нажмите «Подключить» ещё раз"},
    {86, "Windows на том компьютере не принял пароль — нажмите «Подключить» ещё раз"},
    {85, "эта буква диска уже занята"},
    {1311, "нет сервера для входа — проверьте, что на том компьютере работает служба «Сервер»"},
    {2202, "неверное имя пользователя"},
    {1385, "на том компьютере вход по сети для локальных учётных записей запрещён политикой"},
}};

// The number is kept in both forms so that a failure can be looked up: 53 gives its hint followed
// by the system's text and "код 53", while a number outside the table gives the system's text and
// the number alone.
std::string _wnet_error(uint32_t code) {
    const std::string sys = system_text(code);
    const std::string number = std::to_string(code);
    for (const WnetHint& h : WNET_HINTS)
        if (h.code == code) return std::string(h.hint) + " (" + sys + ", код " + number + ")";
    return sys + " (код " + number + ")";
}

void save_credential(const std::string& target, const std::string& user, const std::string& password) {
    platform::Credential c;
    // delete_credential names this same type; the two must stay equal, since Windows identifies a
    // stored credential by target and type together.
    c.type = platform::kCredTypeDomainPassword;
    c.target = target;
    c.user = user;
    c.blob = utf16le(password);
    c.persist = platform::kCredPersistLocalMachine;
    c.comment = CREDENTIAL_COMMENT;
    if (const uint32_t code = platform::drives().cred_write(c))
        throw OsError(static_cast<int>(code), "не сохранил вход в диспетчере учётных данных: " + system_text(code));
}

void delete_credential(const std::string& target) {
    // Nothing stored (1168) or a refusal: either way there is nothing left to do here.
    static_cast<void>(platform::drives().cred_delete(target, platform::kCredTypeDomainPassword));
}

std::pair<std::string, std::string> drive_state(const std::string& letter) {
    std::string remote;
    const uint32_t r = platform::drives().get_connection(letter + ":", remote, REMOTE_CAPACITY);
    if (r == 0) return {remote, "connected"};
    // The connection is remembered but not active now; the remote name is still passed on, so the
    // caller can tell which folder the letter belongs to.
    if (r == platform::kErrorConnectionUnavail) return {remote, "unavailable"};
    return {"", "none"};
}

std::vector<std::string> free_letters() {
    const uint32_t mask = platform::drives().logical_drives();
    std::vector<std::string> out;
    // Bit 0 stands for A, so 25 is Z and 3 is D; A, B and C are never offered. With only C, D and
    // Z in use, the list starts at Y and ends at E.
    for (int bit = 25; bit >= 3; --bit) {
        if (mask & (1u << bit)) continue;
        const std::string letter(1, static_cast<char>('A' + bit));
        // The mask shows only drives present now. A remembered connection that is currently down
        // has no bit there, and this second question keeps its letter from being offered.
        if (drive_state(letter).second == "none") out.push_back(letter);
    }
    return out;
}

bool elevated_split_token() {
    // An account whose logon was not split has the default type and gives false here, even if it
    // is an administrator.
    return platform::elevation().token_elevation_type() == platform::TOKEN_ELEVATION_FULL;
}

}  // namespace kestrelink
