#!/usr/bin/env python3
"""Builds the suite's Debian packages and checks them the way dpkg and a Debian user see them.

package_test.py CONFIG.json   (written by tests/packages/CMakeLists.txt)

1. scripts/package builds the .deb files (its build directory is kept in the
   test's work directory, so a second run only rebuilds what changed).
2. Exactly the expected packages, each with its version, architecture and
   section.
3. Contents: no file is in two packages, and together the packages hold
   exactly what `cmake --install` of the same build puts below DESTDIR (the
   same bytes, binaries apart, which CPack strips). A runtime package holds the
   versioned library and its soname link and declares it in a shlibs file; a
   -dev package holds the header, the development link, the pkg-config file,
   the CMake package and the manual page, and depends on the runtime package
   of the same version.
4. Depends: every shared library a packaged binary needs (its ELF NEEDED
   entries) comes from a package its Depends names, and every pkg-config
   module a packaged .pc file requires (Requires and Requires.private, which
   pkg-config --cflags needs even for a dynamic link) from a package its
   Depends names.
5. dpkg installs the packages into a temporary root (with a copy of this
   machine's package database, so the system packages they depend on count as
   installed); it refuses a -dev package without its runtime package and the
   removal of a runtime package a -dev package needs; the installed programs
   answer --help; `dpkg -r` leaves no file behind. Maintainer scripts run
   outside the root with a recording stand-in for ldconfig, so the machine's
   loader cache is left alone.
"""
import filecmp
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, flush=True)


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


def must(command, what, **kwargs):
    result = run(command, **kwargs)
    if result.returncode != 0:
        raise RuntimeError("%s: %s exited with %d\n%s%s" % (what, " ".join(command),
                                                            result.returncode, result.stdout,
                                                            result.stderr))
    return result.stdout


def tree(root):
    """{relative path: 'link -> target' or 'file'} of every file and link below root."""
    entries = {}
    for directory, dirs, files in os.walk(root):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(directory, d))]:
            path = os.path.join(directory, name)
            relative = "/" + os.path.relpath(path, root)
            entries[relative] = ("link -> " + os.readlink(path)) if os.path.islink(path) else "file"
    return entries


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def needed_libraries(path):
    out = must(["readelf", "-d", path], "readelf")
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


def depends_names(depends):
    """Package names a Depends field names (every alternative counts)."""
    names = set()
    for clause in filter(None, (c.strip() for c in depends.split(","))):
        for alternative in clause.split("|"):
            names.add(alternative.split()[0].split(":")[0])
    return names


def system_package_shipping(tail):
    """The installed Debian package that ships a file whose path ends in /tail."""
    result = run(["dpkg-query", "-S", "*/%s" % tail])
    for line in result.stdout.splitlines():
        package, _, path = line.partition(": ")
        if path.endswith("/" + tail):
            return package.split(":")[0]
    return None


def system_package_of(soname, multiarch):
    """The installed Debian package that ships the shared library soname for
    this machine's architecture (not, say, its i386 twin)."""
    return system_package_shipping("%s/%s" % (multiarch, soname))


def build_packages(cfg, work):
    build = os.path.join(work, "build-package")
    debs = os.path.join(work, "debs")
    shutil.rmtree(debs, ignore_errors=True)
    must([os.path.join(cfg["source_dir"], "scripts/package"), build, debs], "scripts/package")
    return build, debs


def read_packages(cfg, debs, scratch):
    """{package name: {deb, fields, files, root}} of the built .deb files."""
    found = {}
    for deb in sorted(f for f in os.listdir(debs) if f.endswith(".deb")):
        path = os.path.join(debs, deb)
        fields = {}
        for field in ("Package", "Version", "Architecture", "Section", "Depends", "Description",
                      "Maintainer"):
            fields[field] = run(["dpkg-deb", "-f", path, field]).stdout.strip()
        root = os.path.join(scratch, "extract", fields["Package"])
        os.makedirs(root)
        must(["dpkg-deb", "-x", path, root], "dpkg-deb -x " + deb)
        control = os.path.join(scratch, "control", fields["Package"])
        os.makedirs(control)
        must(["dpkg-deb", "-e", path, control], "dpkg-deb -e " + deb)
        found[fields["Package"]] = {"deb": path, "fields": fields, "files": tree(root),
                                    "root": root, "control": control}
    expected = {p["name"] for p in cfg["packages"]}
    if set(found) != expected:
        fail("packages built: %s, expected %s" % (sorted(found), sorted(expected)))
    return found


def check_fields(cfg, packages):
    architecture = must(["dpkg", "--print-architecture"], "dpkg").strip()
    for spec in cfg["packages"]:
        package = packages.get(spec["name"])
        if not package:
            continue
        fields = package["fields"]
        for field, value in (("Version", cfg["version"]), ("Architecture", architecture),
                             ("Section", spec["section"])):
            if fields[field] != value:
                fail("%s: %s is %r, expected %r" % (spec["name"], field, fields[field], value))
        if "\n" not in fields["Description"] or not fields["Maintainer"]:
            fail("%s: needs a maintainer and a synopsis with a long description" % spec["name"])


def check_contents(cfg, packages, build, scratch):
    # What the build installs, through the same install rules.
    staging = os.path.join(scratch, "cmake-install")
    must(["cmake", "--install", build], "cmake --install",
         env=dict(os.environ, DESTDIR=staging))
    installed = tree(staging)

    owner = {}
    for name, package in packages.items():
        for path in package["files"]:
            if path in owner:
                fail("%s is in both %s and %s" % (path, owner[path], name))
            owner[path] = name
    packaged = {path: kind for package in packages.values()
                for path, kind in package["files"].items()}
    for path in sorted(set(installed) - set(packaged)):
        fail("installed but in no package: " + path)
    for path in sorted(set(packaged) - set(installed)):
        fail("packaged but not installed by cmake --install: " + path)
    for path, kind in installed.items():
        if path not in owner or packaged[path] != kind:
            continue
        if kind == "file" and not is_elf(os.path.join(staging, path[1:])):
            ours = os.path.join(packages[owner[path]]["root"], path[1:])
            if not filecmp.cmp(ours, os.path.join(staging, path[1:]), shallow=False):
                fail("%s in %s differs from the installed file" % (path, owner[path]))

    for spec in cfg["packages"]:
        package = packages.get(spec["name"])
        if not package or spec["kind"] not in ("runtime", "dev"):
            continue
        library = spec["library"]
        files = package["files"]
        real = "lib%s.so.%s" % (library, cfg["version"].split("-")[0])
        soname = "lib%s.so.%s" % (library, cfg["soversion"])
        names = {os.path.basename(p): kind for p, kind in files.items()}
        if spec["kind"] == "runtime":
            if names != {real: "file", soname: "link -> " + real}:
                fail("%s holds %s, expected only %s and the link %s" %
                     (spec["name"], sorted(files), real, soname))
            shlibs_path = os.path.join(package["control"], "shlibs")
            shlibs = open(shlibs_path).read().split() if os.path.exists(shlibs_path) else []
            if shlibs[:3] != ["lib" + library, cfg["soversion"], spec["name"]]:
                fail("%s: shlibs entry %r does not declare %s" % (spec["name"], shlibs, soname))
        else:
            wanted = {library + ".h", "lib%s.so" % library, library + ".pc", library + ".3.gz"}
            missing = wanted - set(names)
            if missing or names.get("lib%s.so" % library) != "link -> " + soname:
                fail("%s lacks %s or its development link to %s: %s" %
                     (spec["name"], sorted(missing), soname, sorted(files)))
            if not any(p.endswith("Config.cmake") for p in files):
                fail("%s holds no CMake package" % spec["name"])
            runtime = [p["name"] for p in cfg["packages"]
                       if p["kind"] == "runtime" and p["library"] == library][0]
            wanted_depends = "%s (= %s)" % (runtime, cfg["version"])
            if wanted_depends not in packages[spec["name"]]["fields"]["Depends"]:
                fail("%s: Depends %r lacks %s" % (spec["name"], package["fields"]["Depends"],
                                                  wanted_depends))


def check_depends(packages):
    multiarch = must(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], "dpkg-architecture").strip()
    for name, package in packages.items():
        depends = depends_names(package["fields"]["Depends"])
        for path, kind in package["files"].items():
            full = os.path.join(package["root"], path[1:])
            if kind != "file" or not is_elf(full):
                continue
            for soname in needed_libraries(full):
                provider = system_package_of(soname, multiarch)
                if provider is None:
                    fail("%s: %s needs %s, which no installed package ships" %
                         (name, path, soname))
                elif provider not in depends:
                    fail("%s: %s needs %s from %s, which Depends (%s) does not name" %
                         (name, path, soname, provider, package["fields"]["Depends"]))


def system_package_of_pc(module):
    """The installed Debian package that ships the pkg-config module."""
    return system_package_shipping("pkgconfig/%s.pc" % module)


def pc_required_modules(path):
    """The pkg-config modules a .pc file's Requires and Requires.private name:
    pkg-config --cflags needs both to be installed, also for a dynamic link."""
    modules = []
    with open(path) as f:
        for line in f:
            field, _, value = line.partition(":")
            if field.strip() in ("Requires", "Requires.private"):
                for entry in filter(None, (e.strip() for e in value.replace(",", " ").split())):
                    if entry[0].isalnum():
                        modules.append(entry)
    return modules


def check_pc_requires(packages):
    """A -dev package depends on the package of every module its .pc file
    requires, or pkg-config fails for it on a machine without that package."""
    for name, package in packages.items():
        depends = depends_names(package["fields"]["Depends"])
        for path, kind in package["files"].items():
            if kind != "file" or not path.endswith(".pc"):
                continue
            for module in pc_required_modules(os.path.join(package["root"], path[1:])):
                provider = system_package_of_pc(module)
                if provider is None:
                    fail("%s: %s requires %s, which no installed package ships" %
                         (name, path, module))
                elif provider not in depends:
                    fail("%s: %s requires %s from %s, which Depends (%s) does not name" %
                         (name, path, module, provider, package["fields"]["Depends"]))


class Dpkg:
    """dpkg working on a temporary root with a copy of this machine's database."""

    def __init__(self, scratch):
        self.root = os.path.join(scratch, "root")
        self.admin = os.path.join(scratch, "admin")
        os.makedirs(self.root)
        for sub in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(self.admin, sub))
        shutil.copy("/var/lib/dpkg/status", os.path.join(self.admin, "status"))
        open(os.path.join(self.admin, "available"), "w").close()
        # The maintainer scripts run outside the root (a root without a shell
        # cannot run them); their ldconfig is a stand-in that records the call.
        self.bin = os.path.join(scratch, "bin")
        self.ldconfig_log = os.path.join(scratch, "ldconfig.log")
        os.makedirs(self.bin)
        stand_in = os.path.join(self.bin, "ldconfig")
        with open(stand_in, "w") as f:
            f.write("#!/bin/sh\necho \"ldconfig $*\" >> '%s'\n" % self.ldconfig_log)
        os.chmod(stand_in, 0o755)
        self.env = dict(os.environ, PATH=self.bin + ":" + os.environ["PATH"])

    def __call__(self, *args):
        return run(["dpkg", "--admindir=" + self.admin, "--instdir=" + self.root,
                    "--force-script-chrootless", "--force-not-root", *args], env=self.env)

    def installed(self, package):
        status = run(["dpkg-query", "--admindir=" + self.admin, "-W", "-f=${Status}", package])
        return status.returncode == 0 and status.stdout.endswith(" installed")


def check_install_and_remove(cfg, packages, scratch):
    dpkg = Dpkg(scratch)
    specs = [p for p in cfg["packages"] if p["name"] in packages]
    dev = [p for p in specs if p["kind"] == "dev"]

    # A -dev package alone: its runtime package is missing, so dpkg refuses.
    if dev:
        result = dpkg("-i", packages[dev[0]["name"]]["deb"])
        if result.returncode == 0 or dpkg.installed(dev[0]["name"]):
            fail("dpkg installed %s without its runtime package" % dev[0]["name"])
        dpkg("--purge", dev[0]["name"])

    result = dpkg("-i", *(packages[p["name"]]["deb"] for p in specs))
    if result.returncode != 0:
        fail("dpkg -i of every package failed:\n%s%s" % (result.stdout, result.stderr))
        return
    for spec in specs:
        if not dpkg.installed(spec["name"]):
            fail("%s is not installed after dpkg -i" % spec["name"])
        for path in packages[spec["name"]]["files"]:
            if not os.path.lexists(os.path.join(dpkg.root, path[1:])):
                fail("%s: %s is missing after dpkg -i" % (spec["name"], path))
    calls = open(dpkg.ldconfig_log).read().count("ldconfig") if os.path.exists(
        dpkg.ldconfig_log) else 0
    if calls < sum(1 for p in specs if p["kind"] == "runtime"):
        fail("the runtime packages ran ldconfig %d times on install" % calls)

    # Every installed program starts from the root (its libraries are the
    # system's) and answers --help.
    for package in packages.values():
        for path, kind in package["files"].items():
            if "/bin/" in path and kind == "file":
                result = run([os.path.join(dpkg.root, path[1:]), "--help"],
                             env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
                if result.returncode != 0 or not result.stdout:
                    fail("installed %s --help: status %d\n%s" % (path, result.returncode,
                                                                 result.stderr))

    # A runtime package a -dev package needs cannot be removed on its own.
    if dev:
        runtime = [p["name"] for p in specs
                   if p["kind"] == "runtime" and p["library"] == dev[0]["library"]][0]
        result = dpkg("-r", runtime)
        if result.returncode == 0 or not dpkg.installed(runtime):
            fail("dpkg removed %s while %s needs it" % (runtime, dev[0]["name"]))

    order = [p for p in specs if p["kind"] != "runtime"] + \
            [p for p in specs if p["kind"] == "runtime"]
    result = dpkg("-r", *(p["name"] for p in order))
    if result.returncode != 0:
        fail("dpkg -r failed:\n%s%s" % (result.stdout, result.stderr))
    left = tree(dpkg.root)
    if left:
        fail("files left after dpkg -r: %s" % sorted(left))
    for spec in specs:
        if dpkg.installed(spec["name"]):
            fail("%s is still installed after dpkg -r" % spec["name"])


def main():
    with open(sys.argv[1]) as f:
        cfg = json.load(f)
    build, debs = build_packages(cfg, cfg["work_dir"])
    with tempfile.TemporaryDirectory(prefix="package-test-") as scratch:
        packages = read_packages(cfg, debs, scratch)
        check_fields(cfg, packages)
        check_contents(cfg, packages, build, scratch)
        check_depends(packages)
        check_pc_requires(packages)
        check_install_and_remove(cfg, packages, scratch)
        for name in sorted(packages):
            print("%-40s %8d bytes" % (os.path.basename(packages[name]["deb"]),
                                        os.path.getsize(packages[name]["deb"])))
    if failures:
        print("%d failure(s)" % len(failures))
        return 1
    print("packages: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
