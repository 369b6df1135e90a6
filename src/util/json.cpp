/*
 * Writes JSON trees as text in the layout of Python's json module, reads text back under a nesting
 * limit, and measures what a tree costs. Writing runs through one Writer, which appends to a
 * single string while it descends the tree and leaves strings and floats to their own helpers.
 * Reading reports a byte-order mark, excess depth and syntax errors alike as ValidationError. The
 * cost exists twice, once counted from parser events without building a tree and once from a
 * finished tree, and the two must keep the same weights.
 */
#include "util/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "util/errors.h"
#include "util/json_unreadable.h"
#include "util/text.h"

namespace kestrelink {

namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";

void append_hex4(std::string& out, unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", v & 0xFFFFu);
    out += buf;
}

// Escapes as Python's json module does: the short escapes it knows, other control characters
// as \u00XX; in ASCII mode also DEL and everything above it.
void write_string(std::string& out, std::string_view raw, bool ascii) {
    // Text that is not UTF-8 cannot be written as JSON; its bad bytes become U+FFFD rather than
    // making the whole document unwritable.
    std::string fixed;
    // A view of either the caller's text or `fixed`, which is declared outside the block so that
    // it outlives the view.
    std::string_view s = raw;
    if (!is_valid_utf8(raw)) {
        fixed = decode_utf8_lossy(raw);
        s = fixed;
    }
    out += '"';
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Each `continue` here goes on with the loop over the text, so a character with a short
        // escape never reaches the general cases below.
        switch (c) {
            case '"':
                out += "\\\"";
                ++i;
                continue;
            case '\\':
                out += "\\\\";
                ++i;
                continue;
            case '\n':
                out += "\\n";
                ++i;
                continue;
            case '\r':
                out += "\\r";
                ++i;
                continue;
            case '\t':
                out += "\\t";
                ++i;
                continue;
            case '\b':
                out += "\\b";
                ++i;
                continue;
            case '\f':
                out += "\\f";
                ++i;
                continue;
            default:
                break;
        }
        if (c < 0x20 || (ascii && c == 0x7F)) {
            append_hex4(out, c);
            ++i;
            continue;
        }
        // Outside ASCII mode, multi-byte characters are copied through one byte at a time.
        if (c < 0x80 || !ascii) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The lead byte gives the sequence length. This relies on the text having been made valid
        // UTF-8 above, so the whole sequence is there to decode.
        size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        char32_t cp = to_u32(s.substr(i, len)).at(0);
        if (cp >= 0x10000) {
            char32_t v = cp - 0x10000;
            append_hex4(out, 0xD800 + (v >> 10));
            append_hex4(out, 0xDC00 + (v & 0x3FF));
        } else {
            append_hex4(out, cp);
        }
        i += len;
    }
    out += '"';
}

// Python's repr of a float: the shortest text that reads back to the same value, in fixed
// notation for decimal exponents -4..15 (with ".0" for whole numbers), otherwise 1.5e+16.
void write_float(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-Infinity" : "Infinity";
        return;
    }
    char buf[64];
    // Without a precision argument, to_chars gives the shortest digits that read back exactly. The
    // scientific form is taken apart below into digits and exponent: 12.5 comes as "1.25e+01",
    // hence "125" and 1.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, res.ptr - buf);
    bool negative = false;
    if (!sci.empty() && sci[0] == '-') {
        negative = true;
        sci.remove_prefix(1);
    }
    size_t e = sci.find('e');
    std::string digits;
    for (char ch : sci.substr(0, e)) {
        if (ch != '.') digits += ch;
    }
    int exp10 = 0;
    // from_chars accepts a minus sign but no plus, so the plus is stepped over.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
    int decpt = exp10 + 1;  // position of the decimal point relative to the first digit
    int nd = static_cast<int>(digits.size());
    if (negative) out += '-';
    // The point's position is one more than the exponent, so these limits are exponents below -4
    // and above 15: 0.0001 stays fixed, 0.00001 becomes 1e-05, and 1e16 is written as 1e+16.
    if (decpt <= -4 || decpt > 16) {
        out += digits[0];
        if (nd > 1) {
            out += '.';
            out.append(digits, 1);
        }
        char eb[16];
        std::snprintf(eb, sizeof eb, "e%c%02d", exp10 < 0 ? '-' : '+', std::abs(exp10));
        out += eb;
    } else if (decpt <= 0) {
        // For 0.0001, decpt is -3: three zeros go between "0." and the digit.
        out += "0.";
        out.append(static_cast<size_t>(-decpt), '0');
        out += digits;
    } else if (decpt >= nd) {
        // The digits end before the point, so zeros fill up: 150 has digits "15" and decpt 3 and
        // gives "150.0". The ".0" keeps the value a float when it is read again.
        out += digits;
        out.append(static_cast<size_t>(decpt - nd), '0');
        out += ".0";
    } else {
        out.append(digits, 0, static_cast<size_t>(decpt));
        out += '.';
        out.append(digits, static_cast<size_t>(decpt));
    }
}

// Holds the layout and the text so far for one dump; write calls itself for nested values, with
// level counting the containers around them.
struct Writer {
    JsonForm form;
    std::string out;

    void newline(int level) {
        out += form.crlf ? "\r\n" : "\n";
        out.append(static_cast<size_t>(form.indent) * static_cast<size_t>(level), ' ');
    }

    // Goes before every member, the first included. A negative indent means one line with ", "
    // between members; from 0 up, each member starts its own line, so the comma carries no
    // trailing blank.
    void separator(bool first, int level) {
        if (form.indent < 0) {
            if (!first) out += ", ";
        } else {
            if (!first) out += ',';
            newline(level);
        }
    }

    void write(const Json& v, int level) {
        switch (v.type()) {
            case Json::value_t::object: {
                if (v.empty()) {
                    out += "{}";
                    return;
                }
                out += '{';
                bool first = true;
                for (const auto& [key, item] : v.items()) {
                    separator(first, level + 1);
                    first = false;
                    write_string(out, key, form.ascii);
                    out += ": ";
                    write(item, level + 1);
                }
                // The closing bracket returns to the container's own level. Empty containers left
                // earlier, so they stay "{}" or "[]" without a line break.
                if (form.indent >= 0) newline(level);
                out += '}';
                return;
            }
            case Json::value_t::array: {
                if (v.empty()) {
                    out += "[]";
                    return;
                }
                out += '[';
                bool first = true;
                for (const auto& item : v) {
                    separator(first, level + 1);
                    first = false;
                    write(item, level + 1);
                }
                if (form.indent >= 0) newline(level);
                out += ']';
                return;
            }
            case Json::value_t::string:
                write_string(out, v.get_ref<const std::string&>(), form.ascii);
                return;
            case Json::value_t::boolean:
                out += v.get<bool>() ? "true" : "false";
                return;
            case Json::value_t::number_integer:
                out += std::to_string(v.get<std::int64_t>());
                return;
            case Json::value_t::number_unsigned:
                out += std::to_string(v.get<std::uint64_t>());
                return;
            case Json::value_t::number_float:
                write_float(out, v.get<double>());
                return;
            // Binary and discarded values have no JSON form and are written as null, so the output
            // stays valid.
            case Json::value_t::null:
            case Json::value_t::discarded:
            case Json::value_t::binary:
                out += "null";
                return;
        }
    }
};

}  // namespace

std::string json_dump(const Json& value, JsonForm form) {
    Writer w{form, {}};
    w.write(value, 0);
    // A member is not moved out implicitly on return; without std::move the whole text would be
    // copied.
    return std::move(w.out);
}

// Returns a copy, and null for a missing key as well as for a holder that is no object, so callers
// cannot tell these from a member that is null.
Json json_member(const Json& holder, const std::string& key) {
    if (!holder.is_object()) return nullptr;
    auto it = holder.find(key);
    return it == holder.end() ? Json() : *it;
}

// Null is caught before json_text, which would turn it into the word "null"; a missing or null
// member gives empty text instead.
std::string field_text(const Json& record, const std::string& key) {
    const Json v = json_member(record, key);
    return v.is_null() ? std::string() : json_text(v);
}

// A string comes back bare, without quotes or escapes; other values come as JSON, so the string
// "5" and the number 5 give the same text.
std::string json_text(const Json& value) {
    return value.is_string() ? value.get<std::string>() : json_dump(value);
}

Json json_parse(std::string_view text, bool allow_bom) {
    if (text.substr(0, BOM.size()) == BOM) {
        if (!allow_bom) throw ValidationError(json_with_bom());
        text.remove_prefix(BOM.size());
    }
    // The reader would skip a byte-order mark on its own; a second one after ours must not pass.
    if (text.substr(0, BOM.size()) == BOM) throw ValidationError(json_with_bom());
    // The callback sees every array and object before it is opened, with the number of levels
    // already open around it.
    const Json::parser_callback_t bounded = [](int depth, Json::parse_event_t event, Json&) {
        // The outermost container arrives with depth 0, so exactly JSON_MAX_DEPTH nested levels
        // pass and the next one throws. Throwing here stops the parser before it builds the deeper
        // part.
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= JSON_MAX_DEPTH)
            throw ValidationError("JSON вложен глубже " + std::to_string(JSON_MAX_DEPTH) + " уровней");
        return true;
    };
    // The library's own exceptions are translated here, so callers need not know its types.
    try {
        return Json::parse(text.begin(), text.end(), bounded);
    } catch (const Json::exception& e) {
        throw ValidationError(unreadable_json(text, e));
    }
}

namespace {

// Counts what a tree of the text would cost, event by event, as json_cost counts the tree.
struct CostCounter : nlohmann::json_sax<Json> {
    size_t cost = 0;

    // Returning true tells the parser to go on.
    bool node(size_t text = 0) {
        cost += JSON_NODE_COST + text;
        return true;
    }
    bool null() override { return node(); }
    bool boolean(bool) override { return node(); }
    bool number_integer(number_integer_t) override { return node(); }
    bool number_unsigned(number_unsigned_t) override { return node(); }
    bool number_float(number_float_t, const string_t&) override { return node(); }
    bool string(string_t& val) override { return node(val.size()); }
    bool binary(binary_t&) override { return node(); }
    bool start_object(std::size_t) override { return node(); }
    // A key counts as a node of its own, as in json_cost. For {"a": "bc"} both ways give three
    // nodes plus 3 bytes.
    bool key(string_t& val) override { return node(val.size()); }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return node(); }
    bool end_array() override { return true; }
    // Returning false ends the parse without an exception; what was counted so far remains in
    // cost.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

}  // namespace

// Malformed text gives the cost up to the error, so the result says nothing about validity. A
// repeated key is counted each time here but once in the tree, so this figure can be the higher
// one.
size_t json_text_cost(std::string_view text) {
    CostCounter counter;
    Json::sax_parse(text.begin(), text.end(), &counter, nlohmann::detail::input_format_t::json, true);
    return counter.cost;
}

// Recurses once per nesting level. Strings count their decoded bytes, and numbers, booleans and
// null cost one bare node.
size_t json_cost(const Json& value) {
    size_t cost = JSON_NODE_COST;
    if (value.is_string()) return cost + value.get_ref<const std::string&>().size();
    if (value.is_object())
        for (const auto& [key, member] : value.items())
            cost += JSON_NODE_COST + key.size() + json_cost(member);
    else if (value.is_array())
        for (const Json& item : value)
            cost += json_cost(item);
    return cost;
}

}  // namespace kestrelink
