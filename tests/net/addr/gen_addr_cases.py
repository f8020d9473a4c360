#!/usr/bin/env python3
"""Address cases for net_addr_test, from Python's ipaddress and the C
library's inet_pton/inet_ntop (through the socket module) as oracles.

  gen_addr_cases.py OUT

One case a line, fields separated by tabs; texts given to the parser are
hexadecimal bytes, so that any byte can be a case:

  v4|v6|ip|sock4|sock6|sock  INPUT-HEX  TEXT     parses, and displays as TEXT
  v4|v6|ip|sock4|sock6|sock  INPUT-HEX  !        fails with the type's error
  show6   OCTETS-HEX  TEXT                       the Display of an IPv6 address
  pad     REQUEST  v4|v6  ADDRESS  TEXT             format(ADDRESS, REQUEST) in Python
  class4  ADDRESS  FLAGS                         classification, FLAGS below
  class6  ADDRESS  FLAGS  SCOPE                  ... and the multicast scope (- if none)

A parse case is kept only where ipaddress and inet_pton agree. The two
oracles differ from the library's forms in known places, left out here and
covered by the test's own table:
- ipaddress accepts a zone ("%eth0") after an IPv6 address: no input with
  '%' goes to the IPv6 oracles;
- ipaddress writes IPv4-mapped addresses in hexadecimal and inet_ntop
  writes IPv4-compatible ones (groups 0-5 zero) in mixed notation: the
  mapped text comes from inet_ntop, the compatible one from ipaddress;
- the classification of ipaddress (this Python's version) predates updates
  of the IANA registries: is_global is taken from it only outside the
  blocks whose entries changed (NOT_FROM_PYTHON), and is_private there
  means "not global", so the RFC 1918 question is asked by network
  membership instead.
"""
import ipaddress
import random
import socket
import sys

rng = random.Random(20261222)

# Blocks where this Python's is_global disagrees with the registry (later
# entries, entries it never had, and "not applicable" taken as not
# globally reachable).
NOT_FROM_PYTHON_V4 = [ipaddress.ip_network(n) for n in ["192.0.0.0/24", "192.88.99.0/24"]]
NOT_FROM_PYTHON_V6 = [ipaddress.ip_network(n) for n in [
    "2001::/23", "64:ff9b:1::/48", "2002::/16", "3fff::/20", "5f00::/16", "100:0:0:1::/64", "::ffff:0:0/96"]]

V4_BLOCKS = ["0.0.0.0/8", "10.0.0.0/8", "100.64.0.0/10", "127.0.0.0/8", "169.254.0.0/16", "172.16.0.0/12",
             "192.0.0.0/24", "192.0.2.0/24", "192.88.99.0/24", "192.168.0.0/16", "198.18.0.0/15",
             "198.51.100.0/24", "203.0.113.0/24", "224.0.0.0/4", "240.0.0.0/4", "255.255.255.255/32"]
V6_BLOCKS = ["::/128", "::1/128", "::ffff:0:0/96", "64:ff9b::/96", "64:ff9b:1::/48", "100::/64",
             "2001::/23", "2001:2::/48", "2001:db8::/32", "2001:10::/28", "2002::/16", "3fff::/20",
             "5f00::/16", "fc00::/7", "fe80::/10", "fec0::/10", "ff00::/8", "2620:4f:8000::/48"]


def net(s):
    return ipaddress.ip_network(s)


def inside(a, nets):
    return any(a in n for n in nets)


def oracle_v4(text):
    try:
        a = ipaddress.IPv4Address(text)
    except ValueError:
        a = None
    try:
        b = socket.inet_pton(socket.AF_INET, text)
    except OSError:
        b = None
    if (a is None) != (b is None) or (a is not None and a.packed != b):
        return "disagree"
    return a


def display_v6(packed):
    a = ipaddress.IPv6Address(packed)
    ntop = socket.inet_ntop(socket.AF_INET6, packed)
    if a.ipv4_mapped is not None:
        return ntop
    if packed[:12] == bytes(12):
        return str(a)  # the compatible form stays hexadecimal
    if ntop != str(a):
        raise SystemExit("inet_ntop and ipaddress disagree on %s: %s %s" % (packed.hex(), ntop, a))
    return ntop


def oracle_v6(text):
    if "%" in text:
        return "disagree"
    try:
        a = ipaddress.IPv6Address(text)
    except ValueError:
        a = None
    try:
        b = socket.inet_pton(socket.AF_INET6, text)
    except OSError:
        b = None
    if (a is None) != (b is None) or (a is not None and a.packed != b):
        return "disagree"
    return a


def rand_v4():
    kind = rng.random()
    if kind < 0.3:
        n = rng.choice(V4_BLOCKS)
        b = net(n)
        return ipaddress.IPv4Address(int(b.network_address) + rng.randrange(b.num_addresses))
    return ipaddress.IPv4Address(rng.getrandbits(32))


def rand_v6():
    kind = rng.random()
    if kind < 0.3:
        b = net(rng.choice(V6_BLOCKS))
        return ipaddress.IPv6Address(int(b.network_address) + rng.randrange(b.num_addresses))
    groups = [rng.choice([0, 0, 0, rng.getrandbits(16), rng.getrandbits(4), 0xffff]) for _ in range(8)]
    v = 0
    for g in groups:
        v = (v << 16) | g
    return ipaddress.IPv6Address(v)


def spell_v4(a):
    return str(a)


def spell_v6(a):
    """One of the many spellings of an address: full, compressed at some
    zero run, leading zeros, upper case, an embedded IPv4 tail."""
    g = [int(a) >> (16 * (7 - i)) & 0xffff for i in range(8)]
    style = rng.random()
    pad = rng.random() < 0.3
    upper = rng.random() < 0.3

    def h(x):
        s = ("%04x" % x) if pad else ("%x" % x)
        return s.upper() if upper else s
    v4tail = rng.random() < 0.25
    parts = [h(x) for x in g[:6]] + (
        [".".join(str(b) for b in a.packed[12:])] if v4tail else [h(g[6]), h(g[7])])
    if style < 0.3:
        return ":".join(parts)
    # compress one run of zero groups (any of them, not only the longest)
    runs = []
    i = 0
    while i < 8:
        if g[i] == 0:
            j = i
            while j < 8 and g[j] == 0:
                j += 1
            runs.append((i, j))
            i = j
        else:
            i += 1
    if not runs:
        return ":".join(parts)
    s, e = rng.choice(runs)
    if v4tail and e > 6:
        e = 6
        if s >= e:
            return ":".join(parts)
    items = parts if not v4tail else parts  # the v4 tail is one item for groups 6-7
    idx = lambda k: k if k < 6 or not v4tail else 6  # noqa: E731
    head = items[:idx(s)]
    tail = items[idx(e):]
    return ":".join(head) + "::" + ":".join(tail)


ALPHABET = "0123456789abcdefABCDEFgxG:.%[]- \t+"


def mutate(text):
    t = list(text)
    for _ in range(rng.choice([1, 1, 1, 2, 3])):
        op = rng.random()
        pos = rng.randrange(len(t) + 1)
        if op < 0.3 and t:
            del t[min(pos, len(t) - 1)]
        elif op < 0.6:
            t.insert(pos, rng.choice(ALPHABET))
        elif op < 0.8 and t:
            t[min(pos, len(t) - 1)] = rng.choice(ALPHABET)
        elif t:
            k = min(pos, len(t) - 1)
            t.insert(k, t[k])
    return "".join(t)


def hexs(text):
    return text.encode("ascii").hex()


def main():
    out = []
    seen = set()

    def add_parse(kind, text, expected):
        if (kind, text) in seen:
            return
        seen.add((kind, text))
        out.append("%s\t%s\t%s" % (kind, hexs(text), expected))

    # IPv4 and IP addresses of both families.
    v4_valid, v6_valid = [], []
    texts4 = [spell_v4(rand_v4()) for _ in range(600)]
    texts4 += [mutate(t) for t in texts4 for _ in range(3)]
    texts4 += ["0.0.0.0", "255.255.255.255", "1.2.3.4", "01.2.3.4", "1.2.3", "1.2.3.4.5", "256.1.1.1", ""]
    for t in texts4:
        r = oracle_v4(t)
        if r == "disagree":
            continue
        add_parse("v4", t, "!" if r is None else str(r))
        if r is not None:
            v4_valid.append(t)
        if r is not None or oracle_v6(t) is None:
            add_parse("ip", t, "!" if r is None else str(r))

    texts6 = [spell_v6(rand_v6()) for _ in range(900)]
    texts6 += [mutate(t) for t in texts6 for _ in range(3)]
    texts6 += ["::", "::1", "1::", ":::", "1:::2", "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7::",
               "::ffff:1.2.3.4", "::1.2.3.4", "1.2.3.4::", "12345::", ":", "", "::0:0:0:0:0:0:0:0"]
    for t in texts6:
        r = oracle_v6(t)
        if r == "disagree":
            continue
        text = "!" if r is None else display_v6(r.packed)
        add_parse("v6", t, text)
        if r is not None:
            v6_valid.append(t)
        if oracle_v4(t) is None:
            add_parse("ip", t, text)

    # Socket addresses: a valid address with ports in decimal, some with
    # leading zeros or out of range; scope ids with and without zeros.
    def port_text():
        r = rng.random()
        if r < 0.6:
            p = rng.randrange(65536)
            return str(p), p
        if r < 0.75:
            p = rng.randrange(65536)
            return "0" * rng.randrange(1, 4) + str(p), p
        if r < 0.9:
            return str(rng.randrange(65536, 10 ** rng.randrange(6, 12))), None
        return rng.choice(["", "-1", "+1", "0x50", "8 0", " 80"]), None

    for t in v4_valid[:400]:
        pt, p = port_text()
        s = t + ":" + pt
        a = ipaddress.IPv4Address(t)
        exp = "!" if p is None else "%s:%d" % (a, p)
        add_parse("sock4", s, exp)
        add_parse("sock", s, exp)
        add_parse("sock6", s, "!")
    for t in v6_valid[:600]:
        pt, p = port_text()
        a = ipaddress.IPv6Address(t)
        r = rng.random()
        scope_text, scope = "", 0
        if r < 0.3:
            scope = rng.choice([0, 1, 2, rng.getrandbits(32)])
            scope_text = "%" + ("0" * rng.randrange(0, 2)) + str(scope)
        elif r < 0.4:
            scope_text, scope = rng.choice(["%", "%eth0", "%-1", "%4294967296", "%99999999999"]), None
        s = "[" + t + scope_text + "]:" + pt
        shown = display_v6(a.packed)
        ok = p is not None and scope is not None
        exp = "!" if not ok else ("[%s]:%d" % (shown, p) if scope == 0 else "[%s%%%d]:%d" % (shown, scope, p))
        add_parse("sock6", s, exp)
        add_parse("sock", s, exp)
        add_parse("sock4", s, "!")
        if rng.random() < 0.2:
            # without brackets or without the port: never a socket address
            add_parse("sock", t + ":" + pt, "!")
            add_parse("sock6", "[" + t + "]", "!")

    # The Display of IPv6 addresses, RFC 5952, from their octets.
    for _ in range(1500):
        a = rand_v6()
        out.append("show6\t%s\t%s" % (a.packed.hex(), display_v6(a.packed)))

    # Padding and truncation of the whole text: Python's format of the text.
    requests = ["{:>20}", "{:<20}", "{:^20}", "{:*^21}", "{:.3}", "{:10.5}", "{:>5}", "{:-<45}", "{:^44.30}",
             "{:.0}"]
    for _ in range(60):
        a4, a6 = rand_v4(), rand_v6()
        for request in requests:
            pyrequest = request[2:-1]
            out.append("pad\t%s\tv4\t%s\t%s" % (request, a4, format(str(a4), pyrequest)))
            t6 = display_v6(a6.packed)
            out.append("pad\t%s\tv6\t%s\t%s" % (request, t6, format(t6, pyrequest)))

    # Classification.
    rfc1918 = [net("10.0.0.0/8"), net("172.16.0.0/12"), net("192.168.0.0/16")]
    docs4 = [net("192.0.2.0/24"), net("198.51.100.0/24"), net("203.0.113.0/24")]
    probes4 = []
    for b in map(net, V4_BLOCKS):
        lo, hi = int(b.network_address), int(b.broadcast_address)
        probes4 += [lo, hi, (lo - 1) % 2 ** 32, (hi + 1) % 2 ** 32, rng.randint(lo, hi)]
    probes4 += [rng.getrandbits(32) for _ in range(600)]
    for v in probes4:
        a = ipaddress.IPv4Address(v)
        if inside(a, NOT_FROM_PYTHON_V4):
            continue
        f = {
            "u": a.is_unspecified, "l": a.is_loopback, "p": inside(a, rfc1918), "k": a.is_link_local,
            "s": a in net("100.64.0.0/10"), "b": a in net("198.18.0.0/15"),
            "r": a in net("240.0.0.0/4") and v != 0xffffffff, "m": a.is_multicast, "B": v == 0xffffffff,
            "d": inside(a, docs4), "g": a.is_global,
        }
        out.append("class4\t%s\t%s" % (a, "".join(k for k, x in f.items() if x) or "-"))

    docs6 = [net("2001:db8::/32"), net("3fff::/20")]
    probes6 = []
    for b in map(net, V6_BLOCKS):
        lo, hi = int(b.network_address), int(b.broadcast_address)
        probes6 += [lo, hi, (lo - 1) % 2 ** 128, (hi + 1) % 2 ** 128, rng.randint(lo, hi)]
    probes6 += [int(rand_v6()) for _ in range(800)]
    for v in probes6:
        a = ipaddress.IPv6Address(v)
        mapped = a.ipv4_mapped is not None
        f = {
            "u": v == 0 if mapped else a.is_unspecified, "l": v == 1 if mapped else a.is_loopback,
            "m": a.is_multicast, "q": a in net("fc00::/7"), "k": a.is_link_local, "S": a.is_site_local,
            "d": inside(a, docs6), "b": a in net("2001:2::/48"), "M": mapped,
        }
        if not inside(a, NOT_FROM_PYTHON_V6):
            f["g"] = a.is_global
        f["G"] = not (f["m"] or f["l"] or f["k"] or f["q"] or f["u"] or f["d"] or f["b"])
        flags = "".join(k for k, x in f.items() if x) or "-"
        if "g" not in f:
            flags += "?"  # is_global not from this oracle
        scope = "-"
        if a.is_multicast:
            s = (v >> 112) & 0xf
            if s in (1, 2, 3, 4, 5, 8, 14):
                scope = str(s)
        out.append("class6\t%s\t%s\t%s" % (a, flags, scope))

    with open(sys.argv[1], "w") as fh:
        fh.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
