/*
 * Creates a pthread key on first use and publishes it in an atomic word that threads may race to
 * fill. Failures to create or delete a key abort.
 */
#include "zel/system/sys/thread_local/key.hpp"

#include "zel/system/hooks/rtabort.hpp"

namespace zel::sys::thread_local_::key {

namespace unix_ {
void fail() { rt::rtabort("Unexpected TLS failure"); }
}  // namespace unix_

namespace racy {

namespace {
pthread_key_t create(void (*dtor)(void*)) {
    pthread_key_t k;
    if (pthread_key_create(&k, dtor) != 0) rt::rtabort("out of TLS keys");
    return k;
}
}  // namespace

pthread_key_t LazyKey::lazy_init() {
    pthread_key_t k = create(dtor);
    if (k == 0) {
        // 0 means "no key yet" in the global: trade it for another one.
        pthread_key_t k2 = create(dtor);
        // Deleted only after k2 exists; freed earlier, number 0 could be handed out again.
        if (pthread_key_delete(k) != 0) unix_::fail();
        if (k2 == 0) rt::rtabort("assertion failed: key as usize != KEY_SENTVAL");
        k = k2;
    }
    usize expected = 0;
    // On failure the exchange loads the winner's key into expected, which is returned below.
    if (key.compare_exchange_strong(expected, static_cast<usize>(k), std::memory_order_release,
                                    std::memory_order_acquire))
        return k;
    if (pthread_key_delete(k) != 0) unix_::fail();
    return static_cast<pthread_key_t>(expected);
}

}  // namespace racy

}  // namespace zel::sys::thread_local_::key
