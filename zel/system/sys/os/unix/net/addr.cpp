/*
 * Writes the Debug form of a Unix-domain socket address, choosing the text by the address's kind
 * and passing on the first write that fails.
 */
#include "zel/system/sys/os/unix/net/addr.hpp"

#include "zel/base/bstr.hpp"

namespace zel::os::unix_::net::addr {

::zel::fmt::Result debug_socket_addr(const SocketAddr* a, ::zel::fmt::Formatter* f) {
    // The accessor used in each case yields a value for just that kind, so the unchecked reads
    // below cannot meet none.
    switch (a->kind()) {
        case AddressKind::Unnamed: return f->write_str("(unnamed)");
        case AddressKind::Pathname: {
            ::zel::path::Path p = a->as_pathname().value_unchecked();
            if (::zel::path::debug_path(&p, f) == ::zel::fmt::Result::Err) return ::zel::fmt::Result::Err;
            return f->write_str(" (pathname)");
        }
        case AddressKind::Abstract: {
            ::zel::bstr::ByteStr name{a->as_abstract_name().value_unchecked()};
            if (::zel::bstr::debug_byte_str(&name, f) == ::zel::fmt::Result::Err) return ::zel::fmt::Result::Err;
            return f->write_str(" (abstract)");
        }
    }
    return ::zel::fmt::Result::Ok;
}

}  // namespace zel::os::unix_::net::addr
