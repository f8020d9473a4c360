#!/usr/bin/env python3
"""Expected texts and kinds of OS errors, from Python's os.strerror and
errno module: one line per code, "code<TAB>kind name<TAB>message"."""
import errno
import os
import sys

# Error names paired with kinds; every other code is Uncategorized.
KINDS = {
    "EPERM": "PermissionDenied", "ENOENT": "NotFound", "EINTR": "Interrupted", "EIO": "InputOutputError",
    "E2BIG": "ArgumentListTooLong", "EAGAIN": "WouldBlock", "ENOMEM": "OutOfMemory",
    "EACCES": "PermissionDenied", "EBUSY": "ResourceBusy", "EEXIST": "AlreadyExists",
    "EXDEV": "CrossesDevices", "ENOTDIR": "NotADirectory", "EISDIR": "IsADirectory",
    "EINVAL": "InvalidInput", "ENFILE": "TooManyOpenFiles", "EMFILE": "TooManyOpenFiles",
    "ETXTBSY": "ExecutableFileBusy", "EFBIG": "FileTooLarge", "ENOSPC": "StorageFull",
    "ESPIPE": "NotSeekable", "EROFS": "ReadOnlyFilesystem", "EMLINK": "TooManyLinks",
    "EPIPE": "BrokenPipe", "EDEADLK": "Deadlock", "ENAMETOOLONG": "InvalidFilename",
    "ENOSYS": "Unsupported", "ENOTEMPTY": "DirectoryNotEmpty", "ELOOP": "FilesystemLoop",
    "EOPNOTSUPP": "Unsupported", "EADDRINUSE": "AddrInUse", "EADDRNOTAVAIL": "AddrNotAvailable",
    "ENETDOWN": "NetworkDown", "ENETUNREACH": "NetworkUnreachable", "ECONNABORTED": "ConnectionAborted",
    "ECONNRESET": "ConnectionReset", "ENOTCONN": "NotConnected", "ETIMEDOUT": "TimedOut",
    "ECONNREFUSED": "ConnectionRefused", "EHOSTUNREACH": "HostUnreachable", "EINPROGRESS": "InProgress",
    "ESTALE": "StaleNetworkFileHandle", "EDQUOT": "QuotaExceeded",
}


def main(path):
    by_code = {getattr(errno, name): kind for name, kind in KINDS.items()}
    with open(path, "w", encoding="utf-8") as f:
        for code in list(range(-2, 140)) + [2**31 - 1, -2**31]:
            f.write("%d\t%s\t%s\n" % (code, by_code.get(code, "Uncategorized"), os.strerror(code)))


if __name__ == "__main__":
    main(sys.argv[1])
