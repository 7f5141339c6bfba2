#!/usr/bin/env python3
"""Installs the build into a temporary prefix and uses it as a host developer does.

install_test.py CONFIG.json   (written by tests/install/CMakeLists.txt)

1. `cmake --install <build> --prefix <tmp>`.
2. The installed tree: versioned library files and their links, sonames,
   headers, pkg-config files and CMake packages; each installed library
   exports exactly the names of its installed header and of its build-tree
   twin; no static library, test or benchmark is installed; every installed
   program and library finds its libraries in the system or the installed
   library directory (no RPATH: the prefix's library directory is on the
   loader's path, as /usr's is) and none of them refers to the build tree.
3. Host programs built outside the tree: a C program through pkg-config and a
   CMake project through find_package(Corvil), both run against corvil-sim;
   a Parleto program through pkg-config (and `--static` names lzo2), run
   against parleto-sim when that is built.
4. Programs: tessaly run from another directory prints what the build-tree
   tessaly prints, tessaly_escp_png draws it, velmora answers --help; the
   desktop and autostart entries of velmora are well-formed and name the
   installed program and icon.
"""
import filecmp
import json
import os
import re
import select
import shlex
import signal
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, flush=True)


def run(command, what, **kwargs):
    """Runs command; returns its CompletedProcess, or None after a failure."""
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        fail("%s: %s exited with %d\n%s%s" % (what, shlex.join(command), result.returncode,
                                              result.stdout, result.stderr))
        return None
    return result


def host_environment(**extra):
    """The environment of a host program: no LD_LIBRARY_PATH, no build paths."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("LD_LIBRARY_PATH", "PKG_CONFIG_PATH", "CMAKE_PREFIX_PATH")}
    env.update(extra)
    return env


class Simulator:
    """A simulator in the background whose first stdout line says it is ready."""

    def __init__(self, command, env=None):
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True, env=env)
        ready, _, _ = select.select([self.process.stdout], [], [], 10)
        self.first_line = self.process.stdout.readline().strip() if ready else ""
        if not self.first_line:
            self.stop()
            raise RuntimeError("%s did not start: %s" % (command[0], self.stderr))

    def stop(self):
        """Stops it; returns the rest of its standard output."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        out, self.stderr = self.process.communicate(timeout=10)
        return out

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.stop()


def readelf_dynamic(path):
    out = subprocess.run(["readelf", "-d", path], check=True, capture_output=True,
                         text=True).stdout
    entries = {}
    for tag, value in re.findall(r"\((\w+)\)\s+[^\[]*\[([^\]]*)\]", out):
        entries.setdefault(tag, []).append(value)
    return entries


def exported(path):
    out = subprocess.run(["nm", "-D", "--defined-only", path], check=True, capture_output=True,
                         text=True).stdout
    return sorted(line.split(None, 1)[1] for line in out.splitlines() if line.strip())


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def check_libraries(cfg, prefix):
    libdir = os.path.join(prefix, cfg["libdir"])
    includedir = os.path.join(prefix, cfg["includedir"])
    version = cfg["version"]
    major = version.split(".")[0]
    for lib in cfg["libraries"]:
        name = lib["name"]
        real = "lib%s.so.%s" % (name, version)
        soname = "lib%s.so.%s" % (name, major)
        real_path = os.path.join(libdir, real)
        if not os.path.isfile(real_path) or os.path.islink(real_path):
            fail("%s is not an installed file" % real_path)
            continue
        for link, target in ((soname, real), ("lib%s.so" % name, soname)):
            link_path = os.path.join(libdir, link)
            if not os.path.islink(link_path) or os.readlink(link_path) != target:
                fail("%s is not a link to %s" % (link_path, target))
        dynamic = readelf_dynamic(real_path)
        if dynamic.get("SONAME") != [soname]:
            fail("%s: soname %s, expected %s" % (real, dynamic.get("SONAME"), soname))
        # The renamed keymap export of Quillon survives installation too: the
        # installed library exports what the header declares and what the
        # build-tree library exports.
        run([sys.executable, cfg["exported_names_checker"], real_path,
             os.path.join(includedir, os.path.basename(lib["header"])), lib["api_macro"]],
            "exported names of installed " + real)
        if exported(real_path) != exported(lib["build_file"]):
            fail("%s exports other names than %s" % (real_path, lib["build_file"]))

        header = os.path.join(includedir, os.path.basename(lib["header"]))
        if not os.path.isfile(header) or not filecmp.cmp(header, lib["header"], shallow=False):
            fail("%s is missing or differs from %s" % (header, lib["header"]))
        pc = os.path.join(libdir, "pkgconfig", name + ".pc")
        if not os.path.isfile(pc):
            fail(pc + " missing")
        package = lib["package"]
        cmake_dir = os.path.join(libdir, "cmake", package)
        for f in ("Config.cmake", "ConfigVersion.cmake", "Targets.cmake"):
            if not os.path.isfile(os.path.join(cmake_dir, package + f)):
                fail("%s missing" % os.path.join(cmake_dir, package + f))

    # Only the deliverables go to the library directory: no static copies,
    # no internal libraries.
    expected = {"pkgconfig", "cmake"}
    for lib in cfg["libraries"]:
        expected |= {"lib%s.so" % lib["name"], "lib%s.so.%s" % (lib["name"], major),
                     "lib%s.so.%s" % (lib["name"], version)}
    present = set(os.listdir(libdir)) if os.path.isdir(libdir) else set()
    if present - expected:
        fail("unexpected files in %s: %s" % (libdir, sorted(present - expected)))


def check_tree(cfg, prefix):
    bindir = os.path.join(prefix, cfg["bindir"])
    for program in cfg["programs"]:
        path = os.path.join(bindir, program)
        if not os.access(path, os.X_OK):
            fail(path + " is not an installed program")
    build_dir = os.path.realpath(cfg["build_dir"])
    source_dir = os.path.realpath(cfg["source_dir"])
    for root, _, files in os.walk(prefix):
        for f in files:
            path = os.path.join(root, f)
            if f.endswith(".a") or re.search(r"_tests?$|bench|fuzz", f):
                fail("installed but internal: " + path)
            if os.path.islink(path) or not is_elf(path):
                continue
            dynamic = readelf_dynamic(path)
            for tag in ("RPATH", "RUNPATH"):
                for value in dynamic.get(tag, []):
                    for entry in value.split(":"):
                        entry = os.path.realpath(entry) if entry.startswith("/") else entry
                        if entry.startswith((build_dir, source_dir)):
                            fail("%s has %s %s into the build" % (path, tag, value))
            # The command-line tools link the installed libraries: a prefix
            # is used with its library directory on the loader's path (as
            # /usr and /usr/local are), and nothing else.
            ldd = run(["ldd", path], "ldd",
                      env=host_environment(LD_LIBRARY_PATH=os.path.join(prefix, cfg["libdir"])))
            if ldd is None:
                continue
            for line in ldd.stdout.splitlines():
                if "not found" in line or build_dir in line:
                    fail("%s: %s" % (path, line.strip()))


def pkg_config(cfg, env, *args):
    result = run([cfg["pkg_config"], *args], "pkg-config", env=env)
    return shlex.split(result.stdout) if result else None


def check_corvil_hosts(cfg, prefix, work):
    libdir = os.path.join(prefix, cfg["libdir"])
    sanitize = shlex.split(cfg["sanitize_flags"])
    env = host_environment(PKG_CONFIG_PATH=os.path.join(libdir, "pkgconfig"))
    hosts = []

    modversion = run([cfg["pkg_config"], "--modversion", "corvil"], "pkg-config", env=env)
    if modversion and modversion.stdout.strip() != cfg["version"]:
        fail("pkg-config --modversion corvil: %s" % modversion.stdout.strip())
    flags = pkg_config(cfg, env, "--cflags", "--libs", "corvil")
    if flags is not None:
        host = os.path.join(work, "corvil_host")
        # Linked as against any library outside the loader's path: with an
        # rpath naming the prefix's library directory.
        if run([cfg["c_compiler"], *sanitize, "-Wall", "-Wextra", "-Werror", "-o", host,
                os.path.join(cfg["test_dir"], "corvil_host.c"), *flags,
                "-Wl,-rpath," + libdir], "pkg-config host build", env=env):
            hosts.append(host)

    build = os.path.join(work, "cmake_host")
    configure = [cfg["cmake"], "-S", os.path.join(cfg["test_dir"], "cmake_host"), "-B", build,
                 "-G", cfg["generator"], "-DCMAKE_C_COMPILER=" + cfg["c_compiler"],
                 "-DCMAKE_PREFIX_PATH=" + prefix, "-DEXPECTED_VERSION=" + cfg["version"]]
    if sanitize:
        configure += ["-DCMAKE_C_FLAGS=" + " ".join(sanitize),
                      "-DCMAKE_EXE_LINKER_FLAGS=" + " ".join(sanitize)]
    if run(configure, "find_package host configure", env=host_environment()) and \
            run([cfg["cmake"], "--build", build], "find_package host build",
                env=host_environment()):
        hosts.append(os.path.join(build, "corvil_cmake_host"))

    version_text = "INSTALLED-RDR-V1"
    for host in hosts:
        with Simulator([cfg["corvil_sim"], "--link", "pty", "--version", version_text,
                        "--card-state", "2"]) as sim:
            result = run([host], os.path.basename(host), cwd=work,
                         env=host_environment(COM1=sim.first_line))
        if result is None:
            continue
        lines = dict(line.split(" ", 1) for line in result.stdout.splitlines() if " " in line)
        if lines.get("reader") != version_text or lines.get("state") != "2" or \
                not lines.get("library"):
            fail("%s read from the simulated reader:\n%s" % (host, result.stdout))


def check_parleto_host(cfg, prefix, work):
    if not any(lib["name"] == "parleto" for lib in cfg["libraries"]):
        return
    libdir = os.path.join(prefix, cfg["libdir"])
    env = host_environment(PKG_CONFIG_PATH=os.path.join(libdir, "pkgconfig"))
    static_libs = pkg_config(cfg, env, "--libs", "--static", "parleto")
    if static_libs is not None and "-llzo2" not in static_libs:
        fail("pkg-config --libs --static parleto lacks -llzo2: %s" % static_libs)
    flags = pkg_config(cfg, env, "--cflags", "--libs", "parleto")
    if flags is None:
        return
    host = os.path.join(work, "parleto_host")
    if not run([cfg["c_compiler"], *shlex.split(cfg["sanitize_flags"]), "-Wall", "-Wextra",
                "-Werror", "-o", host, os.path.join(cfg["test_dir"], "parleto_host.c"), *flags,
                "-Wl,-rpath," + libdir], "parleto host build", env=env):
        return
    if not cfg["parleto_sim"]:
        print("parleto-sim is not built: the Parleto host program is built but not run")
        return
    address = "127.0.91.1"
    with Simulator([cfg["parleto_sim"], "--address", address, "--login-id", "4242"]) as sim:
        result = run([host, address], "parleto host", cwd=work, env=host_environment())
        log = sim.stop()
    if result is not None and "command 1, login id 0" not in log:
        fail("parleto-sim saw no login:\n" + log)
    if "NOT DECOMPRESSIBLE" in log:
        fail("parleto-sim could not decompress a message:\n" + log)


def check_programs(cfg, prefix, work):
    programs = cfg["programs"]
    bindir = os.path.join(prefix, cfg["bindir"])
    if "tessaly" in programs:
        text = os.path.join(work, "menu.txt")
        with open(text, "wb") as f:
            f.write("今日菜单 Menu 1\r\n".encode("gb2312") + b"Soup 2.50\r\n")
        outputs = []
        for tessaly, name in ((os.path.join(bindir, "tessaly"), "installed.prn"),
                              (programs["tessaly"], "built.prn")):
            out = os.path.join(work, name)
            run([tessaly, out, "1", "menu.txt"], "tessaly", cwd=work, env=host_environment())
            outputs.append(open(out, "rb").read() if os.path.exists(out) else b"")
        if not outputs[0] or outputs[0] != outputs[1]:
            fail("the installed tessaly printed %d bytes, the built one %d (or they differ)"
                 % (len(outputs[0]), len(outputs[1])))
        if "tessaly_escp_png" in programs and outputs[0]:
            picture = os.path.join(work, "menu.png")
            if run([os.path.join(bindir, "tessaly_escp_png"), "installed.prn", picture],
                   "tessaly_escp_png", cwd=work, env=host_environment()):
                with open(picture, "rb") as f:
                    if f.read(8) != b"\x89PNG\r\n\x1a\n":
                        fail(picture + " is no PNG picture")
    if "velmora" in programs:
        result = run([os.path.join(bindir, "velmora"), "--help"], "velmora --help", cwd=work,
                     env=host_environment(QT_QPA_PLATFORM="offscreen"))
        if result is not None and "--dry-run" not in result.stdout:
            fail("velmora --help:\n" + result.stdout)
        check_desktop_entries(cfg, prefix)


def read_desktop_entry(path):
    """The keys of a desktop entry file's one [Desktop Entry] group."""
    with open(path, encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f if line.strip() and not line.startswith("#")]
    if not lines or lines[0] != "[Desktop Entry]":
        fail(path + ": does not start with [Desktop Entry]")
        return {}
    keys = {}
    for line in lines[1:]:
        match = re.fullmatch(r"([A-Za-z0-9-]+(?:\[[^\]]+\])?)=(.*)", line)
        if not match:
            fail("%s: not a key=value line: %r" % (path, line))
        elif match.group(1) in keys:
            fail("%s: %s given twice" % (path, match.group(1)))
        else:
            keys[match.group(1)] = match.group(2)
    return keys


def check_desktop_entries(cfg, prefix):
    icon = os.path.join(prefix, cfg["datadir"], "icons/hicolor/scalable/apps/velmora.svg")
    try:
        root = ElementTree.parse(icon).getroot()
        if root.tag != "{http://www.w3.org/2000/svg}svg":
            fail(icon + " is no SVG picture")
    except (OSError, ElementTree.ParseError) as error:
        fail("%s: %s" % (icon, error))
    entries = {os.path.join(prefix, cfg["datadir"], "applications/velmora.desktop"): {},
               os.path.join(prefix, cfg["sysconfdir"], "xdg/autostart/velmora.desktop"):
                   {"X-GNOME-Autostart-enabled": "true"}}
    for path, extra in entries.items():
        if not os.path.isfile(path):
            fail(path + " missing")
            continue
        keys = read_desktop_entry(path)
        wanted = {"Type": "Application", "Name": "Velmora", "Exec": "velmora", "Icon": "velmora",
                  **extra}
        for key, value in wanted.items():
            if keys.get(key) != value:
                fail("%s: %s=%s, expected %s" % (path, key, keys.get(key), value))
        if "Utility" not in keys.get("Categories", "").split(";") or \
                not keys.get("Categories", "").endswith(";"):
            fail("%s: Categories=%s" % (path, keys.get("Categories")))


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        cfg = json.load(f)
    with tempfile.TemporaryDirectory(prefix="install-test-") as work:
        prefix = os.path.join(work, "prefix")
        if not run([cfg["cmake"], "--install", cfg["build_dir"], "--prefix", prefix],
                   "install"):
            return 1
        check_libraries(cfg, prefix)
        check_tree(cfg, prefix)
        check_corvil_hosts(cfg, prefix, work)
        check_parleto_host(cfg, prefix, work)
        check_programs(cfg, prefix, work)
        if failures:
            listing = subprocess.run(["find", prefix], capture_output=True, text=True).stdout
            print("installed tree:\n" + "\n".join(sorted(listing.splitlines())))
    print("%d failure(s)" % len(failures) if failures else "install test: ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
