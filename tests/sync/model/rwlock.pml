/* The reader-writer lock's two words and the futex calls on them, for the
 * spin model checker. Readers and writers each take the lock ROUNDS times;
 * spin reports an invalid end state if any thread sleeps forever (a lost
 * wake-up) and an assertion failure if a reader and a writer, or two
 * writers, hold the lock together. With -DSPURIOUS futex waits may also
 * return at any time; a sleeper then never blocks for good, so that run
 * checks the assertions only.
 *
 * The state word is scaled down: bits 0-1 hold the readers (1..2) or 3
 * (write-locked), 4 is "readers waiting", 8 "writers waiting"; the logic
 * is the library's, only the widths differ. The spin loops before sleeping
 * only delay and are left out.
 *
 *   spin -a rwlock.pml && gcc -O2 -DSAFETY -DCOLLAPSE -o pan pan.c && ./pan -m100000
 *   spin -DSPURIOUS -a rwlock.pml && ...    (spurious wake-ups)
 *   spin -DROUNDS=2 -a rwlock.pml && ...    (each thread locks twice; large)
 */
#ifndef ROUNDS
#define ROUNDS 1
#endif
#define NP 4  /* threads: two readers, two writers */

#define MASK 3
#define WRITE_LOCKED 3
#define MAX_READERS 2
#define READ_FAST_LIMIT 1
#define RW 4
#define WW 8

byte state = 0;
byte notify = 0;          /* the writer-notify counter, modulo 256 */
/* asleep[w * NP + t]: thread t sleeps on word w (0 state, 1 counter) */
#define ON_STATE 0
#define ON_NOTIFY 1
bool asleep[2 * NP];
#define me (_pid - 1)
byte readers_in = 0;
byte writers_in = 0;

#define unlocked(s) (((s) & MASK) == 0)
#define read_lockable(s) (((s) & MASK) < MAX_READERS && ((s) & (RW | WW)) == 0)
#define read_lockable_after_wakeup(s) (((s) & MASK) >= 1 && ((s) & MASK) < MAX_READERS && ((s) & RW) == 0)

/* Sleeps while word == val, until woken (or, with SPURIOUS, at any time). */
inline futex_wait(word, val, w) {
    atomic {
        if
        :: (word) == (val) -> asleep[w * NP + me] = true
        :: else -> skip
        fi
    }
#ifdef SPURIOUS
    if
    :: !asleep[w * NP + me]
    :: asleep[w * NP + me] -> asleep[w * NP + me] = false  /* spurious */
    fi
#else
    !asleep[w * NP + me]
#endif
}

/* Wakes one sleeper; woke tells whether there was one. */
inline futex_wake(w, woke) {
    atomic {
        woke = false;
        if
        :: asleep[w * NP + 0] -> asleep[w * NP + 0] = false; woke = true
        :: asleep[w * NP + 1] -> asleep[w * NP + 1] = false; woke = true
        :: asleep[w * NP + 2] -> asleep[w * NP + 2] = false; woke = true
        :: asleep[w * NP + 3] -> asleep[w * NP + 3] = false; woke = true
        :: else -> skip
        fi
    }
}

inline futex_wake_all(w) {
    atomic {
        asleep[w * NP + 0] = false; asleep[w * NP + 1] = false;
        asleep[w * NP + 2] = false; asleep[w * NP + 3] = false
    }
}

inline wake_writer(woke) {
    notify++;  /* release */
    futex_wake(ON_NOTIFY, woke)
}

inline wake_writer_or_readers(s) {
    assert(unlocked(s));
    if
    :: s == WW ->
        atomic { if :: state == s -> state = 0; s = 255 :: else -> s = state fi }
        if :: s == 255 -> wake_writer(woke); goto woken :: else -> skip fi
    :: else -> skip
    fi;
    if
    :: s == RW + WW ->
        atomic { if :: state == s -> state = RW; s = 255 :: else -> s = state fi }
        if :: s != 255 -> goto woken :: else -> skip fi;
        wake_writer(woke);
        if :: woke -> goto woken :: else -> s = RW fi
    :: else -> skip
    fi;
    if
    :: s == RW ->
        atomic { if :: state == s -> state = 0; s = 255 :: else -> skip fi }
        if :: s == 255 -> futex_wake_all(ON_STATE) :: else -> skip fi
    :: else -> skip
    fi;
woken:
    skip
}

proctype Reader() {
    byte s, n, round = 0;
    bool slept, woke;
again:
    /* read: the fast path */
    atomic {
        if
        :: state <= READ_FAST_LIMIT -> state++; goto locked
        :: else -> skip
        fi
    }
    slept = false;
contended:
    s = state;
    if
    :: read_lockable(s) || (slept && read_lockable_after_wakeup(s)) ->
        atomic { if :: state == s -> state = s + 1; goto locked :: else -> skip fi };
        goto contended
    :: else -> skip
    fi;
    assert((s & MASK) != MAX_READERS);
    if
    :: (s & RW) == 0 ->
        atomic { if :: state == s -> state = s | RW :: else -> goto contended fi }
    :: else -> skip
    fi;
    futex_wait(state, s | RW, ON_STATE);
    slept = true;
    goto contended;
locked:
    readers_in++;
    assert(writers_in == 0);
    readers_in--;
    /* read_unlock */
    atomic { state = state - 1; n = state };
    if
    :: (n & ~RW) == WW -> wake_writer_or_readers(n)
    :: else -> skip
    fi;
    round++;
    if :: round < ROUNDS -> goto again :: else -> skip fi
}

proctype Writer() {
    byte s, n, seq, extra, round = 0;
    bool woke;
again:
    atomic {
        if
        :: state == 0 -> state = WRITE_LOCKED; goto locked
        :: else -> skip
        fi
    }
    extra = 0;
contended:
    s = state;
    if
    :: unlocked(s) ->
        atomic { if :: state == s -> state = s | WRITE_LOCKED | extra; goto locked :: else -> skip fi };
        goto contended
    :: else -> skip
    fi;
    if
    :: (s & WW) == 0 ->
        atomic { if :: state == s -> state = s | WW :: else -> goto contended fi }
    :: else -> skip
    fi;
    extra = WW;
    seq = notify;  /* acquire */
    s = state;
    if
    :: unlocked(s) || (s & WW) == 0 -> goto contended
    :: else -> skip
    fi;
    futex_wait(notify, seq, ON_NOTIFY);
    goto contended;
locked:
    writers_in++;
    assert(writers_in == 1 && readers_in == 0);
    writers_in--;
    /* write_unlock */
    atomic { state = state - WRITE_LOCKED; n = state };
    if
    :: n > MASK -> wake_writer_or_readers(n)
    :: else -> skip
    fi;
    round++;
    if :: round < ROUNDS -> goto again :: else -> skip fi
}

init {
    atomic {
        run Reader(); run Reader(); run Writer(); run Writer()
    }
}
