// The system's file calls, seen first by this program: each call that changes a file or folder under the
// watched prefix counts as one change, and the process kills itself (SIGKILL: nothing more runs, as when
// the system kills it) just before the change it was told to die at. The calls then go on to the C
// library. No system header that declares these calls is included here, so the definitions below need
// not match their exception specifications.
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <dlfcn.h>
#include <sys/types.h>

// Declared by hand because no signal header is included; it raises the signal in the calling
// process, so the kill comes from inside the watched call itself.
extern "C" int raise(int signal);

namespace {

// The number SIGKILL has on Linux, which cannot be caught or ignored, so no handler or destructor
// runs once it is raised.
constexpr int kKillSignal = 9;

// Linux's open flags (the same on every architecture Debian builds for).
constexpr int kWriteOnly = 01;
// Any of these four flags means the open can create, empty or write the file; a read-only open has
// flag value 0 and so never counts.
constexpr int kReadWrite = 02;
constexpr int kCreate = 0100;
constexpr int kTruncate = 01000;
// The folder value that makes an *at call resolve a relative path against the working folder, so
// such paths are checked as plain paths.
constexpr int kAtCurrentFolder = -100;

// The watched folder, without trailing slashes, ending in NUL; the last byte is never written, so
// it stays zero.
char g_prefix[4096];
// Zero until lumaret_test_watch_changes is called, and zero means nothing is watched: watched()
// returns false for every path.
std::size_t g_prefixLength = 0;
// The change number to die at; 0 never matches, because the first increment already gives 1.
long g_killBefore = 0;
// Atomic, because the calls counted here can come from several threads at once and each change
// must get its own number.
std::atomic<long> g_changes{0};

// RTLD_NEXT finds the next definition after this one in lookup order, so the call goes on to the C
// library instead of back into these wrappers.
template<typename Fn>
Fn real(const char *name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// Declared early because watchedFile() needs it and is defined first.
bool watched(const char *path);

// Whether the open file or folder `fd` lies under the prefix.
bool watchedFile(int fd)
{
    // A negative descriptor, such as one from a failed open, names no file and is never counted.
    if (fd < 0)
        return false;
    // The text "/proc/self/fd/<fd>" is built by hand, so no formatting call runs that could reach
    // these wrappers: for fd 123 the loop stores the digits as "321" and the copy below reverses
    // them to "123".
    char link[32] = "/proc/self/fd/";
    char digits[16];
    int n = 0;
    // The n == 0 test makes descriptor 0 give the one digit "0" instead of an empty number.
    for (unsigned v = unsigned(fd); n == 0 || v > 0; v /= 10)
        digits[n++] = char('0' + v % 10);
    std::size_t at = std::strlen(link);
    while (n > 0)
        link[at++] = digits[--n];
    link[at] = '\0';
    char target[4096];
    const ssize_t length =
        real<ssize_t (*)(const char *, char *, std::size_t)>("readlink")(link, target, sizeof target - 1);
    // A link that cannot be read, or reads as empty, counts as outside the prefix.
    if (length <= 0)
        return false;
    target[length] = '\0';
    return watched(target);
}

bool watched(const char *path)
{
    // The prefix must end at a slash or at the path's end: with prefix "/h/Gallery", "/h/Gallery"
    // and "/h/Gallery/a.jpg" match but "/h/Gallery2/a.jpg" does not. Paths are compared as given,
    // with no resolving of "..".
    return g_prefixLength > 0 && path && std::strncmp(path, g_prefix, g_prefixLength) == 0
        && (path[g_prefixLength] == '/' || path[g_prefixLength] == '\0');
}

bool watchedAt(int folder, const char *path)
{
    if (!path || g_prefixLength == 0)
        return false;
    // Absolute paths, and relative ones resolved against the working folder, are checked by their
    // own text.
    if (path[0] == '/' || folder == kAtCurrentFolder)
        return watched(path);
    // Relative to an open folder: that folder's own path decides.
    return watchedFile(folder);
}

// Counts one change and, when its number is the one to die at, kills the process before the caller
// hands the call on. With killBefore 3, the first two changes go through and the third never
// reaches the C library.
void change()
{
    if (++g_changes == g_killBefore)
        raise(kKillSignal);
}

bool opensForChange(int flags)
{
    // For example, write-only with create (flags 0101) counts, while a plain read-only open (0)
    // does not.
    return (flags & (kWriteOnly | kReadWrite | kCreate | kTruncate)) != 0;
}

} // namespace

extern "C" {

void lumaret_test_watch_changes(const char *prefix, long killBefore)
{
    // At most 4095 bytes are copied, so a longer prefix is cut; the last byte of g_prefix stays
    // zero.
    std::strncpy(g_prefix, prefix, sizeof g_prefix - 1);
    g_prefixLength = std::strlen(g_prefix);
    // Trailing slashes are dropped, so "/h/Gallery//" watches "/h/Gallery"; a lone "/" is kept and
    // then watches every absolute path.
    while (g_prefixLength > 1 && g_prefix[g_prefixLength - 1] == '/')
        g_prefix[--g_prefixLength] = '\0';
    // Must be called before the watched work starts; changes made earlier are not counted, and the
    // count is not reset by a second call.
    g_killBefore = killBefore;
}

// The optional mode argument is read and handed on, so an open that creates a file still gets its
// permission bits from the caller.
#define LUMARET_OPEN(name)                                                                                             \
    int name(const char *path, int flags, ...)                                                                         \
    {                                                                                                                  \
        va_list args;                                                                                                  \
        va_start(args, flags);                                                                                         \
        const unsigned mode = va_arg(args, unsigned);                                                                  \
        va_end(args);                                                                                                  \
        if (opensForChange(flags) && watched(path))                                                                    \
            change();                                                                                                  \
        return real<int (*)(const char *, int, ...)>(#name)(path, flags, mode);                                       \
    }
// open64 and the openat forms below are wrapped too, since a C library can reach any of these
// names depending on how the caller was built.
LUMARET_OPEN(open)
LUMARET_OPEN(open64)
#undef LUMARET_OPEN

#define LUMARET_OPENAT(name)                                                                                           \
    int name(int folder, const char *path, int flags, ...)                                                             \
    {                                                                                                                  \
        va_list args;                                                                                                  \
        va_start(args, flags);                                                                                         \
        const unsigned mode = va_arg(args, unsigned);                                                                  \
        va_end(args);                                                                                                  \
        if (opensForChange(flags) && watchedAt(folder, path))                                                          \
            change();                                                                                                  \
        return real<int (*)(int, const char *, int, ...)>(#name)(folder, path, flags, mode);                          \
    }
LUMARET_OPENAT(openat)
LUMARET_OPENAT(openat64)
#undef LUMARET_OPENAT

int creat(const char *path, unsigned mode)
{
    // creat always creates or empties its file, so it counts whatever its mode.
    if (watched(path))
        change();
    return real<int (*)(const char *, unsigned)>("creat")(path, mode);
}

// Same as creat, for callers built with large-file names.
int creat64(const char *path, unsigned mode)
{
    if (watched(path))
        change();
    return real<int (*)(const char *, unsigned)>("creat64")(path, mode);
}

// Each call is one change, so a file written in three calls gives three changes, and a kill can
// fall between them, leaving the file partly written.
ssize_t write(int fd, const void *data, std::size_t size)
{
    if (watchedFile(fd))
        change();
    return real<ssize_t (*)(int, const void *, std::size_t)>("write")(fd, data, size);
}

ssize_t pwrite(int fd, const void *data, std::size_t size, off_t at)
{
    if (watchedFile(fd))
        change();
    return real<ssize_t (*)(int, const void *, std::size_t, off_t)>("pwrite")(fd, data, size, at);
}

// The 64-bit form is declared with off_t here as well; the argument is handed on unchanged.
ssize_t pwrite64(int fd, const void *data, std::size_t size, off_t at)
{
    if (watchedFile(fd))
        change();
    return real<ssize_t (*)(int, const void *, std::size_t, off_t)>("pwrite64")(fd, data, size, at);
}

int ftruncate(int fd, off_t length)
{
    if (watchedFile(fd))
        change();
    return real<int (*)(int, off_t)>("ftruncate")(fd, length);
}

int ftruncate64(int fd, off_t length)
{
    if (watchedFile(fd))
        change();
    return real<int (*)(int, off_t)>("ftruncate64")(fd, length);
}

int truncate(const char *path, off_t length)
{
    if (watched(path))
        change();
    return real<int (*)(const char *, off_t)>("truncate")(path, length);
}

// A rename counts when either name lies under the prefix, so moves into, out of and within the
// gallery are all changes.
int rename(const char *from, const char *to)
{
    if (watched(from) || watched(to))
        change();
    return real<int (*)(const char *, const char *)>("rename")(from, to);
}

int renameat(int fromFolder, const char *from, int toFolder, const char *to)
{
    // Either folder may decide on its own: a relative name under an open gallery folder counts
    // even when the other side is outside.
    if (watchedAt(fromFolder, from) || watchedAt(toFolder, to))
        change();
    return real<int (*)(int, const char *, int, const char *)>("renameat")(fromFolder, from, toFolder, to);
}

// The flags are handed on unchanged; only the two names decide whether this counts.
int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned flags)
{
    if (watchedAt(fromFolder, from) || watchedAt(toFolder, to))
        change();
    return real<int (*)(int, const char *, int, const char *, unsigned)>("renameat2")(fromFolder, from, toFolder, to,
                                                                                     flags);
}

// Only the new name is a change; the file it links to is not altered.
int link(const char *from, const char *to)
{
    if (watched(to))
        change();
    return real<int (*)(const char *, const char *)>("link")(from, to);
}

// As with link, only the side where the new name appears is checked.
int linkat(int fromFolder, const char *from, int toFolder, const char *to, int flags)
{
    if (watchedAt(toFolder, to))
        change();
    return real<int (*)(int, const char *, int, const char *, int)>("linkat")(fromFolder, from, toFolder, to, flags);
}

// The target text is only stored in the new link, so only the link's own path decides.
int symlink(const char *target, const char *path)
{
    if (watched(path))
        change();
    return real<int (*)(const char *, const char *)>("symlink")(target, path);
}

// Removing a file under the prefix counts, whether or not the call then succeeds.
int unlink(const char *path)
{
    if (watched(path))
        change();
    return real<int (*)(const char *)>("unlink")(path);
}

// unlinkat also removes folders when its flags say so; both count the same way here.
int unlinkat(int folder, const char *path, int flags)
{
    if (watchedAt(folder, path))
        change();
    return real<int (*)(int, const char *, int)>("unlinkat")(folder, path, flags);
}

// Creating a folder under the prefix is one change.
int mkdir(const char *path, unsigned mode)
{
    if (watched(path))
        change();
    return real<int (*)(const char *, unsigned)>("mkdir")(path, mode);
}

int mkdirat(int folder, const char *path, unsigned mode)
{
    if (watchedAt(folder, path))
        change();
    return real<int (*)(int, const char *, unsigned)>("mkdirat")(folder, path, mode);
}

// Removing a folder under the prefix is one change, even if the call fails because the folder is
// not empty.
int rmdir(const char *path)
{
    if (watched(path))
        change();
    return real<int (*)(const char *)>("rmdir")(path);
}

} // extern "C"
