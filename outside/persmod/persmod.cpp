// A scripted person plug-in: reads what to answer and which operations to call from the file
// named by TAV_PERSMOD_SCRIPT and appends every call and its result to $TAV_PLUGIN_LOG.
#include "configuration/persmodabi.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include <charconv>

namespace {

// A repeated settings word keeps its last value, while the operations stay in lists, so duplicates
// survive and the order in the script is the order of the calls.
struct Script {
    std::map<std::string, std::string> settings; // name, flags, "Init", "Result"
    std::vector<std::pair<std::string, std::vector<std::string>>> personOps, keyOps;
};

// getline reports no empty field after a closing separator, so one is added by hand: "a|b|" gives
// "a", "b" and an empty string. An empty text gives no parts at all.
std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep))
        parts.push_back(part);
    if (!s.empty() && s.back() == sep)
        parts.emplace_back();
    return parts;
}

// Parses the file afresh on each call, so a script changed between two calls takes effect at the
// next one. A file that cannot be opened yields an empty Script, and the callers fall back to
// their defaults.
Script readScript()
{
    Script script;
    const char* path = std::getenv("TAV_PERSMOD_SCRIPT");
    std::ifstream in(path ? path : "");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        // Only the first blank separates: "AddPerson 1|Ann Lee" gives the word "AddPerson" and the
        // rest "1|Ann Lee". Without a blank the whole line is the word and the rest is empty.
        const auto blank = line.find(' ');
        const std::string word = line.substr(0, blank);
        const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        // Operations are recognised by a part of their word, so the settings that contain "Person"
        // or "Key" as well have to be excluded by name; a new setting of that kind must be added
        // here or it ends up among the operations.
        if (word.find("Person") != std::string::npos && word != "CanModifyPerson")
            script.personOps.push_back({word, split(rest, '|')});
        else if (word.find("Key") != std::string::npos && word != "CanModifyKey" && word != "AutoDelKey")
            script.keyOps.push_back({word, split(rest, '|')});
        else
            script.settings[word] = rest;
    }
    return script;
}

// The file is opened and closed for every line, so a line is handed to the system before the call
// returns, even if the host ends abruptly afterwards. Without the variable the call does nothing.
void record(const std::string& line)
{
    const char* path = std::getenv("TAV_PLUGIN_LOG");
    if (!path)
        return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// The helpers below serve the entry points of some variants only (the minimal one has few).

// Texts of the script are UTF-8; the program takes CP1252 (here: the Latin-1 part of it).
[[maybe_unused]] std::string toText(const std::string& utf8)
{
    std::string bytes;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = utf8[i];
        // The lead bytes C2 and C3 cover U+0080 to U+00FF: C3 A4 gives (3 << 6) | 0x24 = 0xE4.
        // Other bytes are copied unchanged.
        if (c >= 0xC2 && c <= 0xC3 && i + 1 < utf8.size())
            bytes += char(((c & 0x1F) << 6) | (utf8[++i] & 0x3F));
        else
            bytes += char(c);
    }
    // The first byte holds the length, so the text is cut at 255 bytes and the result never
    // exceeds 256.
    std::string t(1, char(bytes.size() > 255 ? 255 : bytes.size()));
    return t + bytes.substr(0, 255);
}

// The pointer leads into the string's own buffer and is valid only while that string lives
// unchanged.
[[maybe_unused]] TPmText p(const std::string& t) { return reinterpret_cast<TPmText>(t.data()); }

// Only the exact value "0" means no; an empty value or any other text means yes. The second
// argument decides when the script does not mention the name.
bool flag(const char* name, bool missing)
{
    const Script s = readScript();
    const auto it = s.settings.find(name);
    const bool value = it == s.settings.end() ? missing : it->second != "0";
    record(std::string(name) + " " + (value ? "1" : "0"));
    return value;
}

// Script lines may leave out trailing fields; those read as empty.
[[maybe_unused]] std::string arg(const std::vector<std::string>& a, size_t i) { return i < a.size() ? a[i] : std::string(); }

// The content of persmod.ini in the program's folder, its lines joined by ";".
std::string iniSeen()
{
    char exe[4096] = {};
    // readlink writes no terminator, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = n > 0 ? std::string(exe, n) : std::string();
    dir = dir.substr(0, dir.rfind('/'));
    std::ifstream in(dir + "/persmod.ini");
    std::string line, all;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            all += (all.empty() ? "" : ";") + line;
    }
    return all;
}

// A script without "Result" yields an empty string here, which differs from "0" and so counts as
// success.
[[maybe_unused]] bool modifierResult() { return readScript().settings["Result"] != "0"; }

// Logs the fields as the script wrote them, not the converted texts, for example "DeleteKey 7|A1
// -> 1".
[[maybe_unused]] void result(const std::string& what, const std::vector<std::string>& a, TPmBool ok)
{
    std::string line = what;
    for (size_t i = 0; i < a.size(); ++i)
        line += (i ? "|" : " ") + a[i];
    record(line + " -> " + (ok ? "1" : "0"));
}

} // namespace

extern "C" {

TPmBool Init(void)
{
    const Script s = readScript();
    const bool ok = !s.settings.count("Init") || s.settings.at("Init") != "0";
    record(std::string("Init ") + (ok ? "1" : "0") + " ini " + iniSeen());
    return ok;
}

TPmBool CanModifyPerson(void) { return flag("CanModifyPerson", true); }

#ifndef PM_MIN
// The buffer must have room for 256 bytes: the length byte and up to 255 characters. No terminator
// is written.
void ExportName(unsigned char* buffer)
{
    const std::string t = toText(readScript().settings["name"]);
    std::memcpy(buffer, t.data(), t.size());
    record("ExportName");
}
TPmBool CanModifyKey(void) { return flag("CanModifyKey", true); }
TPmBool PGroupExists(void) { return flag("PGroupExists", true); }
TPmBool AutoDelKey(void) { return flag("AutoDelKey", true); }
TPmBool PersMustExist(void) { return flag("PersMustExist", true); }
void Exit(void) { record("Exit"); }
#endif

#ifdef PM_EXT
TPmBool PersModifierExt(TPmPersonOpExt add, TPmPersonOpExt del, TPmPersonOpExt change)
{
    // The loop's reference to a member keeps the whole temporary Script alive until the loop ends.
    for (const auto& [op, a] : readScript().personOps) {
        // Every person word other than these two is passed to change.
        const TPmPersonOpExt f = op == "AddPerson" ? add : op == "DeletePerson" ? del : change;
        // Read with a decimal point whatever locale the host program set.
        const auto number = [](const std::string& v) {
            double d = 0;
            // An empty or unreadable field leaves d at 0, and parsing stops at the first foreign
            // character, so "12,5" gives 12.
            std::from_chars(v.data(), v.data() + v.size(), d);
            return d;
        };
        const double in = number(arg(a, 5)), out = number(arg(a, 6));
        // The temporary texts live until the end of this full statement, so the pointers stay
        // valid while the callback runs.
        result(op, a, f(p(toText(arg(a, 0))), p(toText(arg(a, 1))), p(toText(arg(a, 2))), p(toText(arg(a, 3))), p(toText(arg(a, 4))), in, out));
    }
    record("PersModifierExt");
    return modifierResult();
}
TPmBool KeyModifierExt(TPmAddKeyExt add, TPmDeleteKeyExt del, TPmChangeKeyExt change, TPmDeleteAllKeys delAll)
{
    for (const auto& [op, a] : readScript().keyOps) {
        // These need names because several branches take pointers into them.
        const std::string per = toText(arg(a, 0)), key = toText(arg(a, 1)), orig = toText(arg(a, 2));
        // atoi gives 0 for a missing field.
        const int type = std::atoi(arg(a, 3).c_str()), state = std::atoi(arg(a, 4).c_str());
        TPmBool ok = 0;
        // A key word other than the three named here ends at delAll, which gets the person alone.
        if (op == "AddKey")
            ok = add(p(per), p(key), p(orig), type, state);
        else if (op == "DeleteKey")
            ok = del(p(per), p(key), type, state);
        else if (op == "ChangeKey")
            ok = change(p(per), p(key), p(orig), type, state);
        else
            ok = delAll(p(per));
        result(op, a, ok);
    }
    record("KeyModifierExt");
    return modifierResult();
}
#endif

#ifdef PM_OLD
// Fields 5 and 6 have no place in this signature; they are not passed but still appear in the log.
TPmBool PersModifier(TPmPersonOp add, TPmPersonOp del, TPmPersonOp change)
{
    for (const auto& [op, a] : readScript().personOps) {
        const TPmPersonOp f = op == "AddPerson" ? add : op == "DeletePerson" ? del : change;
        result(op, a, f(p(toText(arg(a, 0))), p(toText(arg(a, 1))), p(toText(arg(a, 2))), p(toText(arg(a, 3))), p(toText(arg(a, 4)))));
    }
    record("PersModifier");
    return modifierResult();
}
// Key operations are written as for the Ext variant; the original key is not passed.
TPmBool KeyModifier(TPmKeyOp add, TPmKeyOp del, TPmKeyOp change, TPmDeleteAllKeys delAll)
{
    for (const auto& [op, a] : readScript().keyOps) {
        const std::string per = toText(arg(a, 0)), key = toText(arg(a, 1));
        const int type = std::atoi(arg(a, 3).c_str()), state = std::atoi(arg(a, 4).c_str());
        TPmBool ok = 0;
        // Here an unknown key word falls to change, whereas KeyModifierExt falls to delAll.
        if (op == "DeleteAllKeys")
            ok = delAll(p(per));
        else
            ok = (op == "AddKey" ? add : op == "DeleteKey" ? del : change)(p(per), p(key), type, state);
        result(op, a, ok);
    }
    record("KeyModifier");
    return modifierResult();
}
#endif
}
