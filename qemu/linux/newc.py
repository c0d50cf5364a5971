"""Writes cpio archives in the "newc" format the Linux kernel unpacks as its initramfs
(the kernel's Documentation/driver-api/early-userspace/buffer-format.rst): a 110-byte
ASCII header per entry, the name, the data, each padded to 4 bytes, and a TRAILER!!!
entry at the end. Archives may be concatenated; the kernel unpacks them in turn."""

import gzip
import os

DIR, FILE, LINK, CHAR = 0o040000, 0o100000, 0o120000, 0o020000


class Archive:
    def __init__(self):
        self.parts = []
        self.inode = 1

    def _entry(self, name, mode, data=b"", rdev=(0, 0)):
        name_bytes = name.encode() + b"\0"
        fields = (self.inode, mode, 0, 0, 1, 0, len(data), 0, 0, rdev[0], rdev[1],
                  len(name_bytes), 0)
        self.inode += 1
        header = b"070701" + b"".join(b"%08X" % f for f in fields)
        self.parts.append(header + name_bytes + b"\0" * (-(110 + len(name_bytes)) % 4))
        self.parts.append(data + b"\0" * (-len(data) % 4))

    def directory(self, name):
        self._entry(name, DIR | 0o755)

    def file(self, name, data, executable=False):
        self._entry(name, FILE | (0o755 if executable else 0o644), data)

    def file_from(self, name, path):
        with open(path, "rb") as f:
            self.file(name, f.read(), os.access(path, os.X_OK))

    def symlink(self, name, target):
        self._entry(name, LINK | 0o777, target.encode())

    def char_device(self, name, major, minor):
        self._entry(name, CHAR | 0o600, rdev=(major, minor))

    def bytes(self, compress=False):
        self._entry("TRAILER!!!", 0)
        data = b"".join(self.parts)
        # mtime 0: the same inputs give the same archive.
        return gzip.compress(data, mtime=0) if compress else data
