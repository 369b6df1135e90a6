/*
 * Sorts printers into four kinds by pattern and turns free text into printer titles and queue
 * names. The kind is settled by the first pattern that matches, so the order of the tests matters.
 * Titles and queue names are both read as code points and have unwanted characters squeezed into
 * single separators; queue names are also transliterated from Cyrillic first.
 */
#include "print/classify.h"

#include "util/lasting.h"
#include "util/text.h"

namespace kestrelink {

namespace {

// The ^ stands outside the group and so binds every alternative: "Ne01:" matches only at the
// start.
Lasting<Regex> virtual_port_re{"^(PORTPROMPT:|nul:?|FILE:|XPS|SHRFAX:|OneNote|Ne\\d\\d:)"};
Lasting<Regex> virtual_driver_re{"(XPS|PDF|OneNote|Fax|Send To)"};
Lasting<Regex> label_re{
    "(TSC|Zebra|Godex|Argox|Datamax|Honeywell PC|Citizen CL|TTP|TDP|TE2|\\bZD\\d|\\bGK\\d|\\bGX\\d|label|этикет|"
    "XP-3\\d\\d|XP-4\\d\\d|XP-DT|DT-\\d|Proton)"};
Lasting<Regex> receipt_re{
    "(POS|\\bRP\\d|Receipt|чек|ESC/?POS|TM-T|TM-m|TSP\\d|Star |Custom|VKP|XP-58|XP-80|XP-Q|\\b58\\s?mm|\\b80\\s?mm|"
    "АТОЛ|Atol|Штрих|Shtrih|Posiflex|Sam4s|Bixolon|SRP-|Sewoo|Rongta|HPRT|Vioteh|Viki)"};

std::u32string code_points(std::string_view s) {
    return is_valid_utf8(s) ? to_u32(s) : to_u32(decode_utf8_lossy(s));
}

// An empty string and nullptr differ: the hard and soft signs vanish without a trace, while
// nullptr tells the caller to keep the character. Only lower-case letters are listed, so callers
// lower the text first.
const char* latin(char32_t c) {
    static constexpr struct {
        char32_t letter;
        const char* latin;
    } table[] = {
        {U'а', "a"},  {U'б', "b"}, {U'в', "v"},  {U'г', "g"},  {U'д', "d"},  {U'е', "e"},   {U'ё', "e"},
        {U'ж', "zh"}, {U'з', "z"}, {U'и', "i"},  {U'й', "y"},  {U'к', "k"},  {U'л', "l"},   {U'м', "m"},
        {U'н', "n"},  {U'о', "o"}, {U'п', "p"},  {U'р', "r"},  {U'с', "s"},  {U'т', "t"},   {U'у', "u"},
        {U'ф', "f"},  {U'х', "h"}, {U'ц', "ts"}, {U'ч', "ch"}, {U'ш', "sh"}, {U'щ', "sch"}, {U'ъ', ""},
        {U'ы', "y"},  {U'ь', ""},  {U'э', "e"},  {U'ю', "yu"}, {U'я', "ya"},
    };
    for (const auto& row : table)
        if (row.letter == c) return row.latin;
    return nullptr;
}

}  // namespace

// Objects of one file are initialised from top to bottom, so these references stay below the
// objects they are taken from.
const Regex& VIRTUAL_PORT_RE = virtual_port_re.get();
const Regex& VIRTUAL_DRIVER_RE = virtual_driver_re.get();
const Regex& LABEL_RE = label_re.get();
const Regex& RECEIPT_RE = receipt_re.get();

std::string printer_kind(std::string_view name, std::string_view driver) {
    // Only the driver tells a virtual printer here; the port plays no part.
    if (VIRTUAL_DRIVER_RE.search(driver)) return "virtual";
    std::string s = std::string(name) + " " + std::string(driver);
    // Label first: a printer that fits both tables is a label printer.
    if (LABEL_RE.search(s)) return "label";
    if (RECEIPT_RE.search(s)) return "receipt";
    return "office";
}

std::string clean_title(std::string_view s) {
    std::u32string out;
    bool in_space = false;
    for (char32_t c : code_points(s)) {
        // Turned into blanks before the test below, so that "A, B" gives "A B" with one blank.
        if (c <= 0x1F || c == 0x7F || c == U'\\' || c == U',' || c == U'!') c = U' ';
        if (is_space(c)) {
            if (!in_space) out += U' ';
            in_space = true;
            continue;
        }
        in_space = false;
        out += c;
    }
    return cp_left(strip(from_u32(out)), 80);
}

// For example "Чек №1" becomes "chek №1", then "chek_1": the blank and the bytes of "№" form one
// run.
std::string ascii_queue(std::string_view name) {
    std::string translit;
    for (char32_t c : code_points(lower(name))) {
        if (const char* l = latin(c)) {
            translit += l;
        } else {
            translit += encode_utf8(c);
        }
    }
    std::string q;
    bool in_run = false;
    // Byte by byte: every byte of a multi-byte character is outside a-z and 0-9 and joins the run.
    for (char c : translit) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            q += c;
            in_run = false;
        } else if (!in_run) {
            q += '_';
            in_run = true;
        }
    }
    size_t first = q.find_first_not_of('_');
    // Nothing usable was left, as with an empty name or one of punctuation only.
    if (first == std::string::npos) return "printer";
    q = q.substr(first, q.find_last_not_of('_') - first + 1).substr(0, QUEUE_MAX);
    return q;
}

}  // namespace kestrelink
