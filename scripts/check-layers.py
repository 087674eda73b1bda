#!/usr/bin/env python3
"""Checks the include layering of src/ (Python 3 standard library only).

Fails, naming the file and the include, when
  - an include crosses a layer edge that docs/ARCHITECTURE.md does not allow
    (an area may include its own headers and those of areas in lower layers);
  - a library includes a header of another library (or of an outside package)
    that its bk_library(...) call in src/CMakeLists.txt does not declare, or a
    header includes one that is declared only as a private dependency;
  - a source folder belongs to no layer or has no library, or src/CMakeLists.txt
    links libraries outside bk_library(...).

Reports, without failing unless --posix-strict is given (as the build and CI
give it), engine files that include POSIX or Linux headers (only src/platform
calls the operating system) and public platform headers that expose POSIX
headers or types. Reports, never failing, declared library dependencies whose
headers nothing includes.
"""

import argparse
import fnmatch
import re
import sys
from dataclasses import dataclass, field
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SRC = ROOT / "src"
ARCHITECTURE = ROOT / "docs" / "ARCHITECTURE.md"
CMAKE_LISTS = SRC / "CMakeLists.txt"

SOURCE_SUFFIXES = {".cpp", ".hpp", ".h", ".cc"}
HEADER_SUFFIXES = {".hpp", ".h"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')

# Outside packages: the include prefix and the CMake target that provides it.
PACKAGE_HEADERS = [
    ("fmt/", "fmt::fmt"),
    ("nlohmann/", "nlohmann_json::nlohmann_json"),
    ("zstd.h", "PkgConfig::ZSTD"),
    ("zstd_errors.h", "PkgConfig::ZSTD"),
    ("sodium.h", "PkgConfig::SODIUM"),
    ("sodium/", "PkgConfig::SODIUM"),
    ("utf8proc.h", "PkgConfig::UTF8PROC"),
    ("sqlite3.h", "PkgConfig::SQLITE3"),
    ("openssl/", "OpenSSL::Crypto OpenSSL::SSL"),
    ("libsecret/", "PkgConfig::LIBSECRET"),
    ("blake3.h", "blake3"),
]

# Operating-system headers that only src/platform may include.
POSIX_HEADERS = {
    "unistd.h", "fcntl.h", "dirent.h", "poll.h", "signal.h", "pthread.h", "pwd.h", "grp.h",
    "termios.h", "spawn.h", "sched.h", "dlfcn.h", "netdb.h", "semaphore.h", "syslog.h",
    "utime.h", "fnmatch.h", "glob.h", "ftw.h", "libgen.h", "mqueue.h", "aio.h", "ifaddrs.h",
    "err.h", "execinfo.h", "utmp.h", "wordexp.h", "mntent.h", "malloc.h", "alloca.h",
}
POSIX_PREFIXES = ("sys/", "linux/", "asm/", "asm-generic/", "netinet/", "arpa/", "net/", "bits/")

POSIX_TYPES = re.compile(
    r"\b(pid_t|uid_t|gid_t|mode_t|off_t|off64_t|ssize_t|dev_t|ino_t|nlink_t|blksize_t|blkcnt_t|"
    r"socklen_t|clockid_t|timer_t|key_t|sigset_t|fd_set|DIR|pthread_[a-z_]*t|"
    r"struct\s+(?:stat|stat64|statfs|statvfs|dirent|flock|pollfd|timespec|timeval|sigaction|passwd|rlimit))\b"
)


@dataclass
class Library:
    name: str
    folder: str  # relative to src/
    public: set = field(default_factory=set)
    private: set = field(default_factory=set)
    line: int = 0

    def declares(self, target, from_header):
        return target in self.public or (not from_header and target in self.private)


@dataclass
class Report:
    failures: list = field(default_factory=list)
    notes: list = field(default_factory=list)

    def fail(self, where, text):
        self.failures.append(f"{where}: {text}")

    def note(self, where, text):
        self.notes.append(f"{where}: {text}")


def read_layers(report):
    """The layer table of docs/ARCHITECTURE.md: [(layer number, [area pattern, ...]), ...]."""
    text = ARCHITECTURE.read_text(encoding="utf-8")
    match = re.search(r"<!-- layers -->(.*?)<!-- /layers -->", text, re.S)
    if not match:
        report.fail(ARCHITECTURE.relative_to(ROOT), "no layer table between <!-- layers --> and <!-- /layers -->")
        return []
    layers = []
    for row in match.group(1).splitlines():
        cells = [c.strip() for c in row.strip().strip("|").split("|")]
        if len(cells) < 3 or not cells[0].isdigit():
            continue
        layers.append((int(cells[0]), re.findall(r"`([^`]+)`", cells[2])))
    return layers


def area_of(relative, layers):
    """The area (pattern of the layer table) that owns a path below src/, and its layer."""
    best = None
    for number, areas in layers:
        for area in areas:
            parts = area.split("/")
            if len(relative.parts) > len(parts) and all(
                fnmatch.fnmatchcase(p, a) for p, a in zip(relative.parts, parts)
            ):
                if best is None or len(parts) > len(best[0].split("/")):
                    best = ("/".join(relative.parts[: len(parts)]), number)
    return best


def read_libraries(report):
    text = CMAKE_LISTS.read_text(encoding="utf-8")
    where = CMAKE_LISTS.relative_to(ROOT)
    code = re.sub(r"#[^\n]*", "", text)
    for m in re.finditer(r"\btarget_link_libraries\s*\(", code):
        line = code.count("\n", 0, m.start()) + 1
        report.fail(f"{where}:{line}", "declare dependencies in the library's bk_library(... DEPS ...), not afterwards")
    libraries = {}
    for m in re.finditer(r"\bbk_library\s*\(([^)]*)\)", code):
        words = m.group(1).split()
        lib = Library(words[0], words[1], line=code.count("\n", 0, m.start()) + 1)
        bucket = None
        for word in words[2:]:
            if word == "DEPS":
                bucket = lib.public
            elif word == "PRIVATE_DEPS":
                bucket = lib.private
            elif bucket is not None:
                bucket.add(word)
        libraries[lib.folder] = lib
    return libraries


def includes_of(path):
    code = path.read_text(encoding="utf-8", errors="replace")
    for number, line in enumerate(code.splitlines(), 1):
        m = INCLUDE.match(line)
        if m:
            yield number, m.group(1) == '"', m.group(2)


def is_posix_header(name):
    return name in POSIX_HEADERS or name.startswith(POSIX_PREFIXES)


def package_target(name):
    for prefix, target in PACKAGE_HEADERS:
        if name == prefix or (prefix.endswith("/") and name.startswith(prefix)):
            return target
    return None


def strip_comments(code):
    code = re.sub(r"/\*.*?\*/", "", code, flags=re.S)
    return re.sub(r"//[^\n]*", "", code)


def check(report, posix):
    layers = read_layers(report)
    libraries = read_libraries(report)
    used = {lib.name: set() for lib in libraries.values()}
    folders_seen = set()

    for path in sorted(SRC.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES:
            continue
        relative = path.relative_to(SRC)
        if relative.parts[0] == "pch":  # the shared precompiled header: outside and below every layer
            continue
        shown = path.relative_to(ROOT)
        owner = area_of(relative, layers)
        if owner is None:
            report.fail(shown, "its folder is in no layer of docs/ARCHITECTURE.md")
            continue
        area, layer = owner
        folder = str(relative.parent)
        library = libraries.get(folder)
        if folder not in folders_seen:
            folders_seen.add(folder)
            if library is None:
                report.fail(shown, f"folder src/{folder} has no bk_library(...) in src/CMakeLists.txt")
        is_header = path.suffix in HEADER_SUFFIXES

        for line, quoted, name in includes_of(path):
            where = f"{shown}:{line}"
            if not quoted:
                if area.startswith("engine/") and is_posix_header(name):
                    posix.append(f"{where}: includes <{name}>")
                target = package_target(name)
                if target and library:
                    choices = target.split()
                    if not any(library.declares(t, is_header) for t in choices):
                        report.fail(where, f"includes <{name}> but {library.name} does not declare "
                                           f"{' or '.join(choices)}{' publicly' if is_header else ''}")
                    used[library.name].update(choices)
                continue

            target_path = SRC / name
            if not target_path.exists() and (path.parent / name).exists():
                target_path = path.parent / name
            if not target_path.exists():
                report.fail(where, f'includes "{name}", which is no file below src/')
                continue
            target_relative = target_path.resolve().relative_to(SRC.resolve())
            target_owner = area_of(target_relative, layers)
            if target_owner is None:
                report.fail(where, f'includes "{name}", whose folder is in no layer')
                continue
            target_area, target_layer = target_owner
            if target_area != area and target_layer >= layer:
                report.fail(where, f'includes "{name}": {area} (layer {layer}) may not include '
                                   f"{target_area} (layer {target_layer})")
            target_library = libraries.get(str(target_relative.parent))
            if library and target_library and target_library is not library:
                used[library.name].add(target_library.name)
                if not library.declares(target_library.name, is_header):
                    report.fail(where, f'includes "{name}" but {library.name} does not declare '
                                       f"{target_library.name}{' publicly' if is_header else ''}")

    internal = {lib.name for lib in libraries.values()}
    for lib in libraries.values():
        for dep in sorted((lib.public | lib.private) & internal - used[lib.name]):
            report.note(f"{CMAKE_LISTS.relative_to(ROOT)}:{lib.line}",
                        f"{lib.name} declares {dep}, whose headers it does not include")


def platform_header_exposure():
    found = []
    for path in sorted((SRC / "platform").rglob("*")):
        if path.suffix not in HEADER_SUFFIXES:
            continue
        shown = path.relative_to(ROOT)
        for line, quoted, name in includes_of(path):
            if not quoted and is_posix_header(name):
                found.append(f"{shown}:{line}: includes <{name}>")
        code = strip_comments(path.read_text(encoding="utf-8", errors="replace"))
        for number, text in enumerate(code.splitlines(), 1):
            if INCLUDE.match(text):
                continue
            names = sorted({m.group(1) for m in POSIX_TYPES.finditer(text)})
            if names:
                found.append(f"{shown}:{number}: uses {', '.join(names)}")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--posix-strict", action="store_true",
                        help="fail when a file under src/engine includes a POSIX or Linux header, or a public "
                             "platform header exposes POSIX headers or types")
    parser.add_argument("--quiet", action="store_true", help="print failures only")
    args = parser.parse_args()

    report = Report()
    posix = []
    check(report, posix)
    exposure = platform_header_exposure()

    if not args.quiet:
        for note in report.notes:
            print(f"note: {note}")
        if posix:
            label = "error" if args.posix_strict else "report"
            print(f"{label}: {len(posix)} operating-system includes under src/engine "
                  "(only src/platform calls the operating system):")
            for line in posix:
                print(f"  {line}")
        if exposure:
            label = "error" if args.posix_strict else "report"
            print(f"{label}: {len(exposure)} public platform header lines expose POSIX headers or types:")
            for line in exposure:
                print(f"  {line}")
    elif args.posix_strict:
        for line in posix + exposure:
            print(f"error: {line}", file=sys.stderr)

    for failure in report.failures:
        print(f"error: {failure}", file=sys.stderr)
    strict_problems = len(posix) + len(exposure) if args.posix_strict else 0
    failed = bool(report.failures) or strict_problems > 0
    if failed:
        print(f"check-layers: {len(report.failures) + strict_problems} problems", file=sys.stderr)
    elif not args.quiet:
        print("check-layers: layers and library dependencies are in order")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
