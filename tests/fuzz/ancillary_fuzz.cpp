// Control-message buffers of arbitrary bytes: the walk visits the headers
// the C library's CMSG_FIRSTHDR/CMSG_NXTHDR visit (up to the first whose
// length is below a header), every payload lies inside the bytes in use,
// and reading it never leaves them (the buffer is exactly that long, so
// AddressSanitizer sees any step past it). Then a sequence of add_fds and
// add_creds on a buffer of the input's capacity: each call that answers
// true adds exactly one message that the walk gives back.
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zel/system/sys/os/unix/net/ancillary.hpp"

namespace {

namespace anc = zel::os::unix_::net::ancillary;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
}

// The headers the C library's macros visit, by offset.
std::vector<size_t> libc_walk(unsigned char* buf, size_t len) {
    std::vector<size_t> out;
    struct msghdr m {};
    m.msg_control = buf;
    m.msg_controllen = len;
    for (struct cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
        if (c->cmsg_len < sizeof(struct cmsghdr)) break;
        out.push_back(static_cast<size_t>(reinterpret_cast<unsigned char*>(c) - buf));
    }
    return out;
}

void walk(zel::u8* buf, size_t len, bool owned) {
    anc::Messages m(buf, len, owned ? len : 0);
    for (auto r = m.next(); r.is_some(); r = m.next()) {
        if (r.value().is_err()) continue;
        const anc::AncillaryData& d = r.value().value();
        zel::Bytes p = d.data();
        if (p.ptr < buf + 16 || p.ptr + p.len > buf + len) fail("payload outside the bytes in use");
        if (d.is_scm_rights()) {
            anc::ScmRights fds = d.scm_rights();
            size_t n = 0;
            for (auto fd = fds.next(); fd.is_some(); fd = fds.next()) ++n;
            if (!owned && n != p.len / 4) fail("descriptor count");
        } else {
            anc::ScmCredentials cs = d.scm_credentials();
            size_t n = 0;
            for (auto c = cs.next(); c.is_some(); c = cs.next()) ++n;
            if (n != p.len / 12) fail("credential count");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint8_t mode = data[0];
    data++;
    size--;
    if ((mode & 1) == 0) {
        // The bytes as a received control buffer. Lengths beyond 32 bits
        // are left out of the comparison: the C library's macros form
        // pointers past the buffer for them.
        zel::u8* buf = new zel::u8[size == 0 ? 1 : size];
        if (size) std::memcpy(buf, data, size);
        bool small = true;
        for (size_t at = 0; at + 8 <= size; at += 8) {
            uint64_t v;
            std::memcpy(&v, buf + at, 8);
            if (v > 0xffffffffu) small = false;
        }
        // Offsets of the messages the walk yields, unknown ones included.
        std::vector<size_t> ours;
        anc::Messages m(buf, size, 0);
        size_t at = 0;
        for (auto r = m.next(); r.is_some(); r = m.next()) {
            // Each header is where the previous one's length leads.
            ours.push_back(at);
            uint64_t clen;
            std::memcpy(&clen, buf + at, 8);
            at += (clen + 7) & ~uint64_t(7);
        }
        if (small && size % 8 == 0) {
            std::vector<size_t> want = libc_walk(buf, size);
            if (want != ours) fail("walk differs from the CMSG macros");
        }
        walk(buf, size, (mode & 2) != 0);
        delete[] buf;
        return 0;
    }
    // Additions: the capacity from the input, then (kind, count) pairs.
    size_t capacity = size ? data[0] : 0;
    zel::u8* buf = new zel::u8[capacity == 0 ? 1 : capacity];
    {
        anc::SocketAncillary a(buf, capacity);
        size_t expected_len = 0;
        size_t messages = 0;
        static const int fds[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        static const anc::SocketCred creds[4] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
        for (size_t i = 1; i + 1 < size; i += 2) {
            bool rights = data[i] & 1;
            size_t count = rights ? data[i + 1] % 17 : data[i + 1] % 5;
            size_t payload = count * (rights ? 4 : 12);
            size_t space = ((payload + 7) & ~size_t(7)) + 16;
            bool ok = rights ? a.add_fds(zel::Slice<const int>(fds, count))
                             : a.add_creds(zel::Slice<const anc::SocketCred>(creds, count));
            if (ok != (expected_len + space <= capacity)) fail("fit decision");
            if (ok) {
                expected_len += space;
                ++messages;
            }
            if (a.len() != expected_len) fail("length in use");
        }
        size_t seen = 0;
        anc::Messages m = a.messages();
        for (auto r = m.next(); r.is_some(); r = m.next()) {
            if (r.value().is_err()) fail("an added message is unknown");
            ++seen;
        }
        if (seen != messages) fail("messages added and walked differ");
        walk(buf, a.len(), false);
    }
    delete[] buf;
    return 0;
}
