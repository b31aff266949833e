// tavmdbread: reads the earlier program's Access database (Jet 3 and 4) through libmdb for the
// import, in a process of its own (configuration/accessreader.h). Every result of the library is
// checked: a damaged file is refused with its reason, never read through a missing structure.
#include "configuration/accessreader.h"

#include <mdbtools.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace tav::accessreader;

namespace {

// The most columns a table of the file format can have.
constexpr unsigned kMaxColumns = 255;

FILE* g_out = nullptr; // the records; the library's own chatter goes to standard error

[[noreturn]] void refuse(const std::string& reason)
{
    std::fflush(stdout);
    std::fprintf(stderr, "\n%s\n", reason.c_str());
    std::fflush(stderr);
    std::_Exit(ReaderExitRefused);
}

void record(const char* tag, const std::vector<std::string>& fields)
{
    std::string line = tag;
    for (const std::string& f : fields) {
        line += FieldSeparator;
        line += EncodeField(f);
    }
    line += '\n';
    if (std::fwrite(line.data(), 1, line.size(), g_out) != line.size())
        refuse("Ausgabe nicht schreibbar");
}

void finish(unsigned long rows)
{
    record(EndTag, {std::to_string(rows)});
    if (std::fflush(g_out) != 0)
        refuse("Ausgabe nicht schreibbar");
}

MdbHandle* openFile(const char* file)
{
    // Opened here first, so a file that cannot be read is refused with the system's reason. On a
    // file whose open blocks (a pipe, a share that does not answer) this process waits, and the
    // import ends it at its time limit or when the operator cancels.
    const int fd = ::open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        refuse(std::strerror(errno));
    ::close(fd);
    MdbHandle* mdb = mdb_open(file, MDB_NOFLAGS);
    if (!mdb)
        refuse("Keine Access-Datenbank (Jet 3 oder Jet 4)");
    mdb_set_date_fmt(mdb, "%Y-%m-%d %H:%M:%S");
    if (!mdb_read_catalog(mdb, MDB_TABLE))
        refuse("Katalog nicht lesbar");
    return mdb;
}

void readTable(MdbHandle* mdb, const std::string& table)
{
    std::vector<char> name(table.begin(), table.end());
    name.push_back('\0');
    MdbTableDef* def = mdb_read_table_by_name(mdb, name.data(), MDB_TABLE);
    if (!def)
        refuse("Tabelle " + table + " nicht gefunden");
    const std::string unreadable = "Spalten der Tabelle " + table + " nicht lesbar";
    GPtrArray* columns = mdb_read_columns(def);
    if (!columns || !def->columns || def->columns->len != columns->len || columns->len == 0 ||
        columns->len > kMaxColumns || def->num_cols != columns->len)
        refuse(unreadable);
    const unsigned count = columns->len;
    const size_t bindSize = mdb->bind_size;
    if (bindSize == 0)
        refuse(unreadable);
    std::vector<std::vector<char>> values(count, std::vector<char>(bindSize + 1));
    std::vector<int> lengths(count);
    std::vector<std::string> names;
    for (unsigned i = 0; i < count; ++i) {
        const auto* column = static_cast<const MdbColumn*>(g_ptr_array_index(columns, i));
        if (!column || ::memchr(column->name, '\0', sizeof column->name) == nullptr)
            refuse(unreadable);
        names.emplace_back(column->name);
    }
    if (mdb_rewind_table(def) != 0)
        refuse("Tabelle " + table + " nicht lesbar");
    for (unsigned i = 0; i < count; ++i)
        if (mdb_bind_column(def, int(i) + 1, values[i].data(), &lengths[i]) < 0)
            refuse(unreadable);
    record(ColumnsTag, names);
    unsigned long rows = 0;
    std::vector<std::string> fields(count);
    while (mdb_fetch_row(def)) {
        for (unsigned i = 0; i < count; ++i) {
            const size_t length = lengths[i] < 0 ? 0 : std::min(size_t(lengths[i]), bindSize);
            fields[i].assign(values[i].data(), length);
        }
        record(RowTag, fields);
        ++rows;
    }
    finish(rows);
    mdb_free_tabledef(def);
}

} // namespace

int main(int argc, char** argv)
{
    // The records get standard output to themselves: what the library prints goes to standard
    // error.
    const int out = ::dup(STDOUT_FILENO);
    g_out = out < 0 ? nullptr : ::fdopen(out, "w");
    if (!g_out || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        refuse("Ausgabe nicht schreibbar");
    if (argc == 3 && std::strcmp(argv[1], OpenSwitch) == 0) {
        MdbHandle* mdb = openFile(argv[2]);
        finish(0);
        mdb_close(mdb);
        return 0;
    }
    if (argc == 3) {
        MdbHandle* mdb = openFile(argv[1]);
        readTable(mdb, argv[2]);
        mdb_close(mdb);
        return 0;
    }
    std::fprintf(stderr, "usage: %s --open <file> | %s <file> <table>\n", ReaderProgram, ReaderProgram);
    return 64;
}
