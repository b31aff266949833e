#pragma once
// The library-search guard of the programs. The embedded engine finds its ICU library by trying
// some 240 bare names of ICU versions (libicuuc.so.5, libicuuc.so.5_2, ...) one after the other,
// until one loads; the loader looks for every one of them in about sixteen folders, so an attach
// spends most of its processor time on some 1,900 failed file opens before it reaches the ICU
// that is installed. Every executable that attaches the database carries this guard (the object
// library foundation_loadguard, added by foundation_core): it defines the process's dlopen, and
// answers a bare ICU name ("libicu...", no "/") that no folder the loader searches holds with
// "not found" at once, without touching the file system; every other call goes to the system's
// dlopen unchanged, as if called from where it was called (the caller's search path and $ORIGIN
// stay its own).
//
// What the loader can find is read once per process, at the first ICU name: the names of the
// loader's cache (/etc/ld.so.cache), the ICU files in the folders of LD_LIBRARY_PATH, of the
// program's run path and of the loader's default folders (with their subfolders for this
// processor), and the libraries already loaded. When any of it cannot be read, the guard answers
// nothing itself; nor does it for a caller with a run path of its own (the loader searches its
// folders too). Not read: run paths (DT_RPATH) of the libraries that loaded the caller, which
// the engine's libraries and the programs do not have.

namespace tav {

// Whether dlopen(file) is answered by the guard ("not found") instead of the loader.
bool LoadGuardAnswers(const char* file);

// The environment variable that switches the guard off ("1"): the loader then searches every
// name as in a build without the guard.
inline constexpr char LoadGuardSwitch[] = "TAV_NO_LOAD_GUARD";

// Whether this executable carries the guard and it is not switched off (false in a build for
// another processor, where the loader searches as before).
bool LoadGuardActive();

} // namespace tav
