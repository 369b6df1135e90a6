/*
 * Tables fix how a printer's name and driver decide its kind, which port names count as virtual,
 * and how free text is reduced to a job title or an ASCII queue name. Each row is a separate call
 * with no state carried over, so rows can be added or moved freely.
 */
#include "print/classify.h"

#include <gtest/gtest.h>

#include "util/text.h"

namespace kestrelink {
namespace {

// Name and driver both count, and a printer that fits no table is office. Where label and receipt
// both fit, label wins, so swapping the two checks would change the Zebra TM-T88 row. Blanks in a
// pattern are literal: Honeywell PC42t is a label printer with one blank and office with two.
TEST(PrinterKind, Table) {
    struct Case {
        std::string name, driver, kind;
    } cases[] = {
        {"Microsoft Print to PDF", "Microsoft Print To PDF", "virtual"},
        {"Файл", "Generic / Text Only", "office"},  // port FILE: plays no part here
        {"Fax", "Microsoft Shared Fax Driver", "virtual"},
        {"OneNote for Windows 10", "Microsoft Software Printer Driver", "office"},
        {"Xprinter XP-365B", "Generic / Text Only", "label"},
        {"TM-T20", "EPSON TM-T20 Receipt", "receipt"},
        {"Кухня", "POS-80", "receipt"},
        {"POS-80", "Generic", "receipt"},
        {"Принтер чеков", "Generic / Text Only", "receipt"},
        {"ПРИНТЕР ЧЕКОВ", "Generic / Text Only", "receipt"},
        {"Принтер ЭТИКЕТОК", "Generic", "label"},
        {"склад этикетки", "Generic", "label"},
        {"HP LaserJet M1132 MFP", "HP LaserJet Professional M1132 MFP PCL", "office"},
        {"Zebra TM-T88 receipt", "Generic", "label"},  // fits both tables
        // "PostScript" holds both POS and (ignoring case) TSC; the label table is asked first.
        {"Office", "HP Universal Printing PS (PostScript)", "label"},
        {"Office", "Generic Postprocessor", "receipt"},  // POS inside a longer word
        {"Office", "zd420", "label"},
        {"Office", "AZD420", "office"},  // ZD must start a word
        {"Office", "Godex-RP4", "label"},
        {"Office", "x RP58", "receipt"},
        {"Office", "XRP58", "office"},
        {"Касса", "58 mm", "receipt"},
        {"Касса", "80mm", "receipt"},
        {"Касса", "Ш80mm", "office"},  // 80 glued to a Cyrillic letter is not at a word start
        {"Касса", "АТОЛ 30Ф", "receipt"},
        {"Касса", "атол", "receipt"},
        {"Касса", "штрих-м", "receipt"},
        {"Star TSP100", "", "receipt"},
        {"Honeywell PC42t", "", "label"},
        {"Honeywell  PC42t", "", "office"},
        {"Samsung", "Send To Anything", "virtual"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printer_kind(c.name, c.driver), c.kind) << c.name << " / " << c.driver;
}

// Letter case is ignored, and Ne needs two digits before its colon: Ne01: matches, Ne1: does not.
TEST(VirtualPort, MatchesAtTheStartOnly) {
    struct Case {
        std::string port;
        bool is_virtual;
    } cases[] = {
        {"FILE:", true},    {"file:", true},   {"PORTPROMPT:", true},   {"nul", true},          {"NUL:", true},
        {"XPSPort:", true}, {"SHRFAX:", true}, {"OneNote:", true},      {"Ne01:", true},        {"ne99:", true},
        {"Ne1:", false},    {"USB001", false}, {"USB001 FILE:", false}, {"IP_10.0.0.1", false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VIRTUAL_PORT_RE.match_start(c.port), c.is_virtual) << c.port;
}

TEST(CleanTitle, Table) {
    // A run of blanks, control characters or the punctuation shown becomes one blank, and blanks
    // at the ends go. The literal with \x01 is split because a hex escape would swallow the c and
    // d after it.
    struct Case {
        std::string in, out;
    } cases[] = {
        {" \tКухня,  второй!этаж \t", "Кухня второй этаж"},
        {"a\\b\x01"
         "c\x7f"
         "d",
         "a b c d"},
        {"a\u00a0\u2003b", "a b"},  // Unicode white space too
        {"", ""},
        {",!\\", ""},
        {std::string(100, 'x'), std::string(80, 'x')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clean_title(c.in), c.out) << c.in;
    // The cut comes last: the result may end in a blank.
    std::string long_title = std::string(79, 'x') + " yy";
    // The input has 82 characters; cutting to 80 keeps the 79 x and the blank, which is not
    // stripped again.
    EXPECT_EQ(clean_title(long_title), std::string(79, 'x') + " ");
    std::string cyr;
    for (int i = 0; i < 100; ++i)
        cyr += "ж";
    // The limit counts characters, not bytes: 80 of these letters take 160 bytes.
    EXPECT_EQ(cp_length(clean_title(cyr)), 80u);
}

// Cyrillic is transliterated, other runs become one underscore, and underscores at the ends are
// stripped before the cut to 40. So 39 a and b make 41 characters, and the cut leaves the
// underscore last. The é of Café has no transliteration and is stripped as an ending; a name with
// nothing left becomes printer.
TEST(AsciiQueue, Table) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Принтер Кухня", "printer_kuhnya"},
        {"Щётка", "schetka"},
        {"Объём", "obem"},
        {"ЁЛКА-2", "elka_2"},
        {"HP LaserJet M1132 MFP", "hp_laserjet_m1132_mfp"},
        {"Café", "caf"},
        {"!!! ---", "printer"},
        {"", "printer"},
        {"Цех Шум Южный", "tseh_shum_yuzhnyy"},
        {std::string(39, 'a') + " b", std::string(39, 'a') + "_"},  // cut after the strip
        {"  __a__  ", "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ascii_queue(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kestrelink
