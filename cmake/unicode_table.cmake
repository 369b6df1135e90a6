# Writes the Unicode table of util/unicode_data.cpp from the Unicode Character Database files of
# Debian's unicode-data:
#   cmake -DUNICODE_DIR=/usr/share/unicode -DOUTPUT=<file> -P unicode_table.cmake
# A CMake script, so that every build runs it where CMake runs, the Windows cross build included.
# It takes
#   - the full lower- and upper-case mappings: the simple ones of UnicodeData.txt, replaced by the
#     unconditional ones of SpecialCasing.txt (up to three code points; the conditional ones,
#     final sigma and those of single languages, are left out: final sigma is a rule of the code);
#   - the Cased and Case_Ignorable ranges of DerivedCoreProperties.txt, which the final-sigma rule
#     reads, and its Default_Ignorable_Code_Point ranges;
#   - the decimal digits (general category Nd) with their values, as runs of code points;
cmake_minimum_required(VERSION 3.25)

foreach(name UnicodeData SpecialCasing DerivedCoreProperties)
    if(NOT EXISTS "${UNICODE_DIR}/${name}.txt")
        message(FATAL_ERROR "${UNICODE_DIR}/${name}.txt is missing: install Debian's unicode-data")
    endif()
endforeach()

# "0041" -> "000041": six digits sort as numbers do.
function(padded hex out)
    string(LENGTH "${hex}" n)
    math(EXPR zeros "6 - ${n}")
    string(REPEAT "0" ${zeros} lead)
    set(${out} "${lead}${hex}" PARENT_SCOPE)
endfunction()

# "0053 0073" -> "0x0053, 0x0073".
function(code_list text out)
    string(STRIP "${text}" text)
    string(REPLACE " " ", 0x" text "${text}")
    set(${out} "0x${text}" PARENT_SCOPE)
endfunction()

# The simple mappings. Fields: 0 code point, 2 category, 6 decimal value, 12 upper, 13 lower.
set(field "[^;]*;")
string(REPEAT "${field}" 11 fields_1_to_11)
file(STRINGS "${UNICODE_DIR}/UnicodeData.txt" lines
     REGEX "^[0-9A-F]+;${fields_1_to_11}([0-9A-F]+;|;[0-9A-F]+)")
# Records the mapping of `cp` to the code points `to` ("0053 0073"), the last one given winning;
# none when `to` is empty or `cp` itself.
macro(add_mapping kind cp to)
    string(STRIP "${to}" to_)
    if(NOT to_ STREQUAL "" AND NOT to_ STREQUAL "${cp}")
        padded(${cp} key)
        code_list("${to_}" mapped)
        set(${kind}_${key} "${mapped}")
        list(APPEND ${kind}_keys ${key})
    endif()
endmacro()

set(lower_keys "")
set(upper_keys "")
foreach(line IN LISTS lines)
    string(REGEX MATCH "^([0-9A-F]+);${fields_1_to_11}([0-9A-F]*);([0-9A-F]*)" _ "${line}")
    add_mapping(upper ${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    add_mapping(lower ${CMAKE_MATCH_1} "${CMAKE_MATCH_3}")
endforeach()

# The unconditional full mappings: "code; lower; title; upper; # comment". A conditional line has
# its conditions before the comment.
file(STRINGS "${UNICODE_DIR}/SpecialCasing.txt" lines REGEX "^[0-9A-F]+; [0-9A-F ]*; [0-9A-F ]*; [0-9A-F ]*; *#")
foreach(line IN LISTS lines)
    string(REGEX MATCH "^([0-9A-F]+); ([0-9A-F ]*); ([0-9A-F ]*); ([0-9A-F ]*);" _ "${line}")
    add_mapping(lower ${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    add_mapping(upper ${CMAKE_MATCH_1} "${CMAKE_MATCH_4}")
endforeach()

set(out "// Made at build time by cmake/unicode_table.cmake from the Unicode Character Database\n")
string(APPEND out "// (Debian's unicode-data); not to be edited.\n\n")
foreach(kind lower upper)
    list(REMOVE_DUPLICATES ${kind}_keys)
    list(SORT ${kind}_keys)
    string(TOUPPER "${kind}" name)
    string(APPEND out "constexpr CaseMapping ${name}[] = {\n")
    foreach(key IN LISTS ${kind}_keys)
        string(APPEND out "    {0x${key}, {${${kind}_${key}}}},\n")
    endforeach()
    string(APPEND out "};\n\n")
endforeach()

# Ranges of one derived property, in the file's order (ascending); Default_Ignorable_Code_Point
# whole, assigned or not.
foreach(property Cased Case_Ignorable Default_Ignorable_Code_Point)
    file(STRINGS "${UNICODE_DIR}/DerivedCoreProperties.txt" lines REGEX "^[0-9A-F.]+ *; ${property} #")
    string(TOUPPER "${property}" name)
    string(APPEND out "constexpr CodeRange ${name}[] = {\n")
    foreach(line IN LISTS lines)
        string(REGEX MATCH "^([0-9A-F]+)(\\.\\.([0-9A-F]+))?" _ "${line}")
        set(first "${CMAKE_MATCH_1}")
        set(last "${CMAKE_MATCH_3}")
        if(last STREQUAL "")
            set(last "${first}")
        endif()
        string(APPEND out "    {0x${first}, 0x${last}},\n")
    endforeach()
    string(APPEND out "};\n\n")
endforeach()

# Decimal digits: each run of consecutive code points with consecutive values becomes one row.
file(STRINGS "${UNICODE_DIR}/UnicodeData.txt" lines REGEX "^[0-9A-F]+;[^;]*;Nd;[^;]*;[^;]*;[^;]*;[0-9];")
macro(emit_run)
    if(run_first GREATER_EQUAL 0)
        math(EXPR f "${run_first}" OUTPUT_FORMAT HEXADECIMAL)
        math(EXPR l "${run_last}" OUTPUT_FORMAT HEXADECIMAL)
        string(APPEND out "    {${f}, ${l}, ${run_value}},\n")
    endif()
endmacro()
string(APPEND out "constexpr DigitRun DIGITS[] = {\n")
set(run_first -1)
set(run_last -1)
set(run_value 0)
foreach(line IN LISTS lines)
    string(REGEX MATCH "^([0-9A-F]+);[^;]*;Nd;[^;]*;[^;]*;[^;]*;([0-9]);" _ "${line}")
    math(EXPR cp "0x${CMAKE_MATCH_1}")
    set(value ${CMAKE_MATCH_2})
    math(EXPR next "${run_last} + 1")
    math(EXPR expected "${run_value} + ${cp} - ${run_first}")
    if(run_first GREATER_EQUAL 0 AND cp EQUAL next AND value EQUAL expected)
        set(run_last ${cp})
        continue()
    endif()
    emit_run()
    set(run_first ${cp})
    set(run_last ${cp})
    set(run_value ${value})
endforeach()
emit_run()
string(APPEND out "};\n")

file(WRITE "${OUTPUT}" "${out}")
