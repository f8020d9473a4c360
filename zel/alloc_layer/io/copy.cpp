#include "zel/alloc_layer/io/copy.hpp"

namespace zel::io::copy {

RawIoResult<u64> generic_copy(DynRead r, DynWrite w) {
    // Left uninitialised: readers that can fill raw memory do, the others
    // zero it once and the buffer stays initialised afterwards.
    u8 storage[DEFAULT_BUFFER_SIZE];
    BorrowedBuf buf = BorrowedBuf::uninit(storage, sizeof storage);
    u64 total = 0;
    for (;;) {
        buf.clear();
        IoResult<Unit> res = r.read_buf(buf.unfilled());
        if (res.is_err()) {
            if (res.error().is_interrupted()) continue;
            return err<u64>(std::move(res.error()));
        }
        if (buf.filled == 0) return IoResult<u64>::ok(total);
        IoResult<Unit> wr = w.write_all(buf.filled_bytes());
        if (wr.is_err()) return err<u64>(std::move(wr.error()));
        total += buf.filled;
    }
}

}  // namespace zel::io::copy
