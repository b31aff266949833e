#include "foundation/loadguard/loadguard.h"

#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace tav {
namespace {

using DlopenFunction = void* (*)(const char*, int);

const char kIcuPrefix[] = "libicu";

bool isBareIcuName(const char* file)
{
    return file && std::strncmp(file, kIcuPrefix, sizeof kIcuPrefix - 1) == 0 && !std::strchr(file, '/');
}

// The system's dlopen, the one the programs' dlopen stands before.
DlopenFunction systemDlopen()
{
    static std::atomic<DlopenFunction> found{nullptr};
    DlopenFunction f = found.load(std::memory_order_acquire);
    if (!f) {
        f = reinterpret_cast<DlopenFunction>(::dlsym(RTLD_NEXT, "dlopen"));
        found.store(f, std::memory_order_release);
    }
    return f;
}

// The ICU library names the loader can find for a caller without a run path of its own, read
// once. known is false when something could not be read: the guard then answers nothing.
struct Findable {
    bool known = true;
    std::vector<std::string> names; // sorted
};

void addFolder(const std::string& folder, std::vector<std::pair<dev_t, ino_t>>& seen, Findable& f)
{
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return; // nothing the loader could open there either
    const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
    if (std::find(seen.cbegin(), seen.cend(), id) != seen.cend())
        return; // /lib and /usr/lib are often one folder
    seen.push_back(id);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        f.known = false; // the loader may still open files in a folder we cannot list
        return;
    }
    while (const dirent* e = ::readdir(dir))
        if (isBareIcuName(e->d_name))
            f.names.emplace_back(e->d_name);
    ::closedir(dir);
}

// The folders the loader searches for a bare name from the program itself: LD_LIBRARY_PATH
// (its $-tokens expanded), the program's run path and the default folders, as the loader lists
// them; each with the subfolders for this processor the loader looks into first.
void addSearchFolders(DlopenFunction real, Findable& f)
{
    void* program = real(nullptr, RTLD_LAZY);
    Dl_serinfo size {};
    if (!program || ::dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0 || size.dls_size < sizeof(Dl_serinfo)) {
        f.known = false;
        return;
    }
    std::vector<std::uint64_t> buffer((size.dls_size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    auto* info = reinterpret_cast<Dl_serinfo*>(buffer.data());
    info->dls_size = size.dls_size;
    info->dls_cnt = size.dls_cnt;
    if (::dlinfo(program, RTLD_DI_SERINFO, info) != 0) {
        f.known = false;
        return;
    }
    std::vector<std::pair<dev_t, ino_t>> seen;
    for (unsigned i = 0; i < info->dls_cnt; ++i) {
        std::string folder = info->dls_serpath[i].dls_name;
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        for (const char* sub : {"/glibc-hwcaps/x86-64-v4", "/glibc-hwcaps/x86-64-v3", "/glibc-hwcaps/x86-64-v2",
                                "/tls/x86_64/x86_64", "/tls/x86_64", "/tls", "/x86_64/x86_64", "/x86_64"})
            addFolder(folder + sub, seen, f);
        addFolder(folder.empty() ? std::string(".") : folder, seen, f);
    }
}

std::uint32_t readU32(const std::string& data, std::size_t at)
{
    std::uint32_t v = 0;
    std::memcpy(&v, data.data() + at, sizeof v);
    return v;
}

// The names in the loader's cache (/etc/ld.so.cache): the format "glibc-ld.so.cache1.1", alone
// or after the old format "ld.so-1.7.0".
void addCacheNames(Findable& f)
{
    const int fd = ::open("/etc/ld.so.cache", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) // without a cache the loader searches the folders only
            f.known = false;
        return;
    }
    std::string data;
    char chunk[65536];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            data.append(chunk, std::size_t(n));
    ::close(fd);
    if (n < 0) {
        f.known = false;
        return;
    }
    static const char kOld[] = "ld.so-1.7.0";
    static const char kNew[] = "glibc-ld.so.cache1.1";
    std::size_t start = 0;
    if (data.size() >= 16 && data.compare(0, sizeof kOld - 1, kOld) == 0)
        start = (16 + std::size_t(readU32(data, 12)) * 12 + 7) & ~std::size_t(7);
    const std::size_t header = 48, entry = 24;
    if (data.size() < start + header || data.compare(start, sizeof kNew - 1, kNew) != 0) {
        f.known = false;
        return;
    }
    const std::size_t count = readU32(data, start + 20);
    if (count > (data.size() - start - header) / entry) {
        f.known = false;
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t key = start + readU32(data, start + header + i * entry + 4);
        if (key >= data.size()) {
            f.known = false;
            return;
        }
        const char* name = data.c_str() + key; // data ends with its own terminating zero
        if (isBareIcuName(name))
            f.names.emplace_back(name);
    }
}

// Libraries already loaded are found by their names before any folder is searched.
int addLoaded(dl_phdr_info* info, size_t, void* data)
{
    const char* path = info->dlpi_name ? info->dlpi_name : "";
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    if (isBareIcuName(name))
        static_cast<Findable*>(data)->names.emplace_back(name);
    return 0;
}

Findable* readFindable()
{
    auto* f = new Findable;
    const DlopenFunction real = systemDlopen();
    if (!real) {
        f->known = false;
        return f;
    }
    addCacheNames(*f);
    addSearchFolders(real, *f);
    ::dl_iterate_phdr(addLoaded, f);
    std::sort(f->names.begin(), f->names.end());
    return f;
}

// Read at the first ICU name and kept for the process. No lock is held while the list is read
// (the loader takes its own; a library's constructor may load ICU while another thread waits):
// two threads that come first at once both read it, and one list is kept.
const Findable& findable()
{
    static std::atomic<Findable*> published{nullptr};
    Findable* f = published.load(std::memory_order_acquire);
    if (f)
        return *f;
    Findable* mine = readFindable();
    if (published.compare_exchange_strong(f, mine, std::memory_order_acq_rel))
        return *mine;
    delete mine;
    return *f;
}

bool answered(const char* file)
{
    if (!isBareIcuName(file))
        return false;
    const Findable& f = findable();
    return f.known && !std::binary_search(f.names.cbegin(), f.names.cend(), std::string(file));
}

#if defined(__x86_64__) && defined(__linux__)

// Whether the object that holds this address has a run path of its own (DT_RPATH or DT_RUNPATH):
// the loader then searches folders for its calls that the list above does not hold.
bool callerHasOwnRunPath(const void* caller)
{
    Dl_info info {};
    link_map* map = nullptr;
    if (!::dladdr1(caller, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map)
        return true; // unknown caller: leave the search to the loader
    for (const ElfW(Dyn)* d = map->l_ld; d && d->d_tag != DT_NULL; ++d)
        if (d->d_tag == DT_RPATH || d->d_tag == DT_RUNPATH)
            return true;
    return false;
}

// The answer for a name nobody can find: null, with the thread's dlerror() set. The system's
// dlopen sets it without any search when no binding mode is given (and says the file's name);
// should it ever load the file that way, its handle is returned.
void* refused(const char* file, int)
{
    return systemDlopen()(file, 0);
}

#endif

} // namespace

bool LoadGuardAnswers(const char* file)
{
    return LoadGuardActive() && answered(file);
}

#if defined(__x86_64__) && defined(__linux__)

bool LoadGuardActive()
{
    // TAV_NO_LOAD_GUARD=1 leaves every name to the loader, as a build without the guard does.
    static const bool off = [] {
        const char* v = ::getenv(LoadGuardSwitch);
        return v && *v && std::strcmp(v, "0") != 0;
    }();
    return !off;
}

} // namespace tav

// Where the programs' dlopen goes on: the system's dlopen, or refused. Called with the caller's
// return address, which it only reads.
extern "C" __attribute__((used, visibility("hidden"))) void* tavLoadGuardTarget(const char* file, int, const void* caller)
{
    if (tav::isBareIcuName(file) && tav::LoadGuardActive() && !tav::callerHasOwnRunPath(caller) && tav::answered(file))
        return reinterpret_cast<void*>(&tav::refused);
    const tav::DlopenFunction real = tav::systemDlopen();
    if (!real) {
        static const char message[] = "no system dlopen\n";
        (void)!::write(2, message, sizeof message - 1);
        std::abort();
    }
    return reinterpret_cast<void*>(real);
}

// The programs' dlopen. It jumps to the function chosen above with the caller's return address
// still on the stack, so the system's dlopen sees the real caller: its run path, $ORIGIN and
// namespace apply as without the guard. (A call from C++ would make this executable the caller.)
asm(R"(
    .text
    .globl dlopen
    .type dlopen, @function
    .p2align 4
dlopen:
    .cfi_startproc
    endbr64
    movq (%rsp), %rdx
    pushq %rdi
    .cfi_adjust_cfa_offset 8
    pushq %rsi
    .cfi_adjust_cfa_offset 8
    subq $8, %rsp
    .cfi_adjust_cfa_offset 8
    call tavLoadGuardTarget
    addq $8, %rsp
    .cfi_adjust_cfa_offset -8
    popq %rsi
    .cfi_adjust_cfa_offset -8
    popq %rdi
    .cfi_adjust_cfa_offset -8
    jmp *%rax
    .cfi_endproc
    .size dlopen, .-dlopen
)");

#else

bool LoadGuardActive()
{
    return false;
}

} // namespace tav

#endif
