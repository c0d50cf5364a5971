"""The Linux guest of tools/qemu-run --linux: Debian's kernel on q35 with the initramfs the
host build makes (qemu/linux/make-initramfs), and one kbolt command line handed in.

The guest's init reports on four serial ports: COM1 the kernel console, COM2 kbolt's
standard output, COM3 its standard error, COM4 "exit N", kbolt's exit status."""

import fcntl
import glob
import gzip
import lzma
import os
import struct
import re
import io
import shlex
import shutil

import newc

INITRAMFS = "kbolt-guest.cpio.gz"
PORTS = ("console.log", "stdout.log", "stderr.log", "status.log")
# quiet and loglevel keep the console short; panic=-1 with QEMU's -no-reboot ends a guest
# whose init fails instead of leaving it hanging until the timeout.
KERNEL_ARGS = "console=ttyS0 quiet loglevel=3 panic=-1 rdinit=/init"


def kernel():
    """$KBOLT_LINUX_KERNEL, else the newest /boot/vmlinuz-*; None when there is none."""
    chosen = os.environ.get("KBOLT_LINUX_KERNEL")
    if chosen:
        return chosen if os.path.isfile(chosen) else None

    def version(path):
        return [int(n) if n.isdigit() else n for n in re.split(r"(\d+)", path)]

    found = sorted(glob.glob("/boot/vmlinuz-*"), key=version)
    return found[-1] if found else None


def unpacked_kernel(bzimage, cache_dir):
    """The kernel of a bzImage as the ELF file inside it, which QEMU starts directly through
    its PVH entry: under TCG that saves the seconds the kernel's own decompressor takes.
    Unpacked once into cache_dir and reused; the bzImage itself when it holds no xz or gzip
    payload (the boot protocol's payload_offset and payload_length, setup header 0x248)."""
    stamp = "%s-%d" % (os.path.basename(bzimage), int(os.path.getmtime(bzimage)))
    out = os.path.join(cache_dir, "kbolt-guest-kernel-%s.elf" % stamp)
    if os.path.isfile(out):
        return out
    try:
        with open(out + ".lock", "w") as lock:
            # Parallel runs share one file: the first unpacks it, the others wait and reuse.
            fcntl.flock(lock, fcntl.LOCK_EX)
            if not os.path.isfile(out):
                elf = unpack(bzimage)
                if elf is None:
                    return bzimage
                with open(out + ".part", "wb") as f:
                    f.write(elf)
                os.replace(out + ".part", out)
    except OSError:
        return bzimage
    return out


def unpack(bzimage):
    with open(bzimage, "rb") as f:
        image = f.read()
    if len(image) < 0x250 or image[0x202:0x206] != b"HdrS":
        return None
    start = ((image[0x1F1] or 4) + 1) * 512
    offset, length = struct.unpack_from("<II", image, 0x248)
    payload = image[start + offset:start + offset + length]
    try:
        if payload.startswith(b"\xfd7zXZ\x00"):
            elf = lzma.LZMADecompressor(format=lzma.FORMAT_XZ).decompress(payload)
        elif payload.startswith(b"\x1f\x8b"):
            elf = gzip.GzipFile(fileobj=io.BytesIO(payload)).read()
        else:
            return None
    except (lzma.LZMAError, OSError, EOFError):
        return None
    return elf if elf.startswith(b"\x7fELF") else None


def accelerator():
    """$KBOLT_QEMU_ACCEL, else KVM when it is usable: /dev/kvm opens and the processor
    shows its virtualization extensions (vmx or svm). A /dev/kvm without them, as some
    virtual machines offer, runs a guest far slower than TCG does."""
    chosen = os.environ.get("KBOLT_QEMU_ACCEL")
    if chosen:
        return chosen
    try:
        os.close(os.open("/dev/kvm", os.O_RDWR))
        with open("/proc/cpuinfo", encoding="utf-8", errors="replace") as f:
            flags = next((l.split(":", 1)[1].split() for l in f if l.startswith("flags")), [])
    except (OSError, StopIteration):
        return "tcg"
    return "kvm" if "vmx" in flags or "svm" in flags else "tcg"


def kbolt_args(scenario, command):
    if scenario is None and command is None:
        return []
    """kbolt's command line in the guest. A scenario runs as `kbolt run --json`, with -f:
    q35's memories at 0x50-0x57 are QEMU's smbus-eeprom models, not a module's SPD."""
    if scenario is not None:
        return ["run", "/scenario.kb", "--json", "--hardware", "linux", "-f"]
    return shlex.split(command) + ["--hardware", "linux"]


def memory_for(scenario):
    """Guest memory in MB: 256 for the system, and room for the scenario, which the guest
    holds in its initramfs and kbolt holds again parsed (about three times the file)."""
    size = os.path.getsize(scenario) if scenario is not None else 0
    return str(256 + (4 * size + (1 << 20) - 1) // (1 << 20))


def make_initrd(run, base, scenario, args, script=None):
    """The run's initrd: the built initramfs followed by a small archive of this run's
    files (the kernel unpacks concatenated archives in turn). Returns its path. With
    `script`, init runs it (busybox sh) instead of kbolt."""
    extra = newc.Archive()
    extra.file("kbolt-args", "".join(a + "\n" for a in args).encode())
    if script is not None:
        extra.file_from("guest-script.sh", script)
    if scenario is not None:
        extra.file_from("scenario.kb", scenario)
    path = os.path.join(run, "initrd.img")
    with open(path, "wb") as out:
        with open(base, "rb") as f:
            shutil.copyfileobj(f, out)
        # The kernel takes an uncompressed archive only at a 4-byte boundary and skips the
        # zeros before it.
        out.write(b"\0" * (-out.tell() % 4))
        out.write(extra.bytes())
    return path


def command(qemu, run, kernel_path, initrd, memory, extra, escape, kernel_args=()):
    cmd = [qemu, "-machine", "q35", "-accel", accelerator(), "-m", str(memory), "-smp", "1",
           "-nodefaults", "-display", "none", "-no-reboot", "-net", "none",
           "-kernel", kernel_path, "-initrd", initrd,
           "-append", " ".join([KERNEL_ARGS] + list(kernel_args))]
    for name in PORTS:
        cmd += ["-serial", "file:" + escape(os.path.join(run, name))]
    return cmd + list(extra)


def status(run):
    """kbolt's exit status as the guest reported it, or None."""
    try:
        with open(os.path.join(run, "status.log"), encoding="utf-8", errors="replace") as f:
            text = f.read()
    except FileNotFoundError:
        return None
    found = re.search(r"exit (\d+)", text)
    return int(found.group(1)) if found else None


def read(run, name):
    try:
        with open(os.path.join(run, name), encoding="utf-8", errors="replace") as f:
            return f.read().replace("\r", "")
    except FileNotFoundError:
        return ""
