/*
 * Defines connect and getaddrinfo with C linkage inside the program, so calls that would reach the
 * C library's versions come here first. Each function checks the target and hands local ones to
 * the next definition, which dlsym(RTLD_NEXT) finds. Anything else is refused and recorded in a
 * shared, mutex-guarded list, because calls can come from any thread. runWasClean reads that list
 * at the end of the run.
 */
#include "network_guard.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <errno.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <vector>

#ifdef LUMARET_BENCH_WITH_TEST_SUPPORT
#include <gtest/gtest.h>
#endif

namespace {

// Function-local statics exist at first use, even when a connection is made during static
// initialisation.
std::mutex &reachesLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<std::string> &reaches()
{
    static std::vector<std::string> list;
    return list;
}

void note(const std::string &what)
{
    std::lock_guard<std::mutex> hold(reachesLock());
    // At most 20 entries, each distinct, so repeated retries against one host print only once.
    if (reaches().size() < 20 && std::find(reaches().begin(), reaches().end(), what) == reaches().end())
        reaches().push_back(what);
}

bool isLoopback(const sockaddr *address)
{
    switch (address->sa_family) {
    case AF_UNIX:
    case AF_NETLINK:
    case AF_UNSPEC:   // dissolves a datagram socket's association
        return true;
    case AF_INET: {
        const auto *in = reinterpret_cast<const sockaddr_in *>(address);
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    case AF_INET6: {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(address);
        if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr))
            return true;
        return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
    }
    default:
        return false;
    }
}

std::string describe(const sockaddr *address)
{
    // The "?" stays if inet_ntop fails; families other than IP report port 0.
    char text[INET6_ADDRSTRLEN] = "?";
    int port = 0;
    if (address->sa_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(address);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (address->sa_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(address);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        port = ntohs(in6->sin6_port);
    } else {
        std::snprintf(text, sizeof text, "family %d", int(address->sa_family));
    }
    return std::string("a connection to ") + text + ":" + std::to_string(port);
}

bool isLocalName(const char *name)
{
    const std::string host(name);
    const auto endsWith = [&](const char *suffix) {
        const size_t n = std::strlen(suffix);
        return host.size() >= n && host.compare(host.size() - n, n, suffix) == 0;
    };
    // Only these names and literal loopback addresses pass; any other literal address is refused
    // like a name.
    if (host == "localhost" || endsWith(".localhost") || host == "::1" || host == "ip6-localhost")
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, name, &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, name, &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

using ConnectFunction = int (*)(int, const sockaddr *, socklen_t);
using LookupFunction = int (*)(const char *, const char *, const addrinfo *, addrinfo **);

} // namespace

extern "C" int connect(int fd, const sockaddr *address, socklen_t length)
{
    // Looked up once; the static is initialised once even with several threads.
    static const auto next = reinterpret_cast<ConnectFunction>(dlsym(RTLD_NEXT, "connect"));
    // A null address goes on to the C library's connect untouched.
    if (address && !isLoopback(address)) {
        note(describe(address));
        // ENETUNREACH gives the caller an immediate ordinary failure instead of a wait.
        errno = ENETUNREACH;
        return -1;
    }
    return next(fd, address, length);
}

extern "C" int getaddrinfo(const char *node, const char *service, const addrinfo *hints, addrinfo **result)
{
    static const auto next = reinterpret_cast<LookupFunction>(dlsym(RTLD_NEXT, "getaddrinfo"));
    // A null node (a look-up of the service alone) goes on untouched.
    if (node && !isLocalName(node)) {
        note(std::string("a look-up of ") + node);
        // Answers as if the name did not exist.
        return EAI_NONAME;
    }
    return next(node, service, hints, result);
}

namespace lumaret::bench {

bool runWasClean(const char *program)
{
    bool clean = true;
    {
        std::lock_guard<std::mutex> hold(reachesLock());
        // Each refusal noted during the run is printed, and any one of them fails the run.
        for (const std::string &what : reaches()) {
            std::fprintf(stderr, "%s: FAILED: reached the network: %s\n", program, what.c_str());
            clean = false;
        }
    }
#ifdef LUMARET_BENCH_WITH_TEST_SUPPORT
    // Failures the test support reported outside any test (it is used here without a test runner).
    if (::testing::UnitTest::GetInstance()->Failed()) {
        std::fprintf(stderr, "%s: FAILED: the test support reported a failure (above)\n", program);
        clean = false;
    }
#endif
    // Flushed so the messages appear before the program exits with its failing status.
    std::fflush(stderr);
    return clean;
}

} // namespace lumaret::bench
