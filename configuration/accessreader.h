#pragma once
// The Access reader runs as a program of its own (tavmdbread), so a damaged file that makes the
// reading library crash, loop or grow takes only that process down; the import starts it with a
// memory, processor-time and wall-time limit. This header is what both sides share: the
// arguments and the lines it writes. It needs neither Qt nor libmdb.
//
//   tavmdbread --open <file>       opens the file and reads its catalogue
//   tavmdbread <file> <table>      every row of the table
//
// Standard output, one record per line, fields separated by a tab:
//   columns <name>...              the table's columns (table runs only, first line)
//   row <value>...                 one row, one value per column
//   end <rows>                     last line: the run is complete, with its number of rows
// Names and values are bytes as the library gives them (UTF-8), with "%", and every byte below
// 0x20 written as "%" and two hexadecimal digits. A refusal exits with ReaderExitRefused and
// its reason as the last line on standard error.
#include <string>
#include <string_view>

namespace tav::accessreader {

inline constexpr char ReaderProgram[] = "tavmdbread";
inline constexpr char OpenSwitch[] = "--open";
inline constexpr char ColumnsTag[] = "columns";
inline constexpr char RowTag[] = "row";
inline constexpr char EndTag[] = "end";
inline constexpr char FieldSeparator = '\t';
inline constexpr int ReaderExitRefused = 2;

inline std::string EncodeField(std::string_view bytes)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == '%') {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace tav::accessreader
