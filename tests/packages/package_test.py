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
   versioned library and its soname link (besides its documentation) and
   declares it in a shlibs file; a -dev package holds the header, the
   development link, the pkg-config file, the CMake package, the manual page
   and a link page to it for every export of the header, and depends on the
   runtime package of the same version.
4. Depends: every shared library a packaged binary needs (its ELF NEEDED
   entries) comes from a package its Depends names, and every pkg-config
   module a packaged .pc file requires (Requires and Requires.private, which
   pkg-config --cflags needs even for a dynamic link) from a package its
   Depends names.
5. Every package has a machine-readable copyright file (the project's files
   under LICENSE, Apache-2.0; tessaly also under the terms of the unifont
   glyphs its tables are made from) and a changelog of its version; lintian
   finds no error and no warning that is not overridden with a reason.
6. dpkg installs the packages into a temporary root (with a copy of this
   machine's package database, so the system packages they depend on count as
   installed); it refuses a -dev package without its runtime package and the
   removal of a runtime package a -dev package needs; the installed programs
   answer --help. In the root, each -dev package's pkg-config module resolves
   with only the project's packages and what its Depends bring (not the rest
   of this machine), its example builds with its Makefile through that
   pkg-config, and man finds the library page under an export's name.
   `dpkg -r` leaves only the configuration files, `dpkg --purge` nothing.
   Maintainer scripts and triggers run outside the root with a recording
   stand-in for ldconfig, so the machine's loader cache is left alone.
"""
import filecmp
import gzip
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

import dep5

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


def system_packages_shipping(tails):
    """{tail: the installed Debian package that ships a file whose path ends
    in /tail, or None}, in one look-up (dpkg-query reads its whole database
    for each call)."""
    tails = sorted(set(tails))
    found = dict.fromkeys(tails)
    if tails:
        result = run(["dpkg-query", "-S", *("*/%s" % tail for tail in tails)])
        for line in result.stdout.splitlines():
            package, _, path = line.partition(": ")
            for tail in tails:
                if found[tail] is None and path.endswith("/" + tail):
                    found[tail] = package.split(":")[0]
    return found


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
    for entry in cfg["packages"]:
        package = packages.get(entry["name"])
        if not package:
            continue
        fields = package["fields"]
        for field, value in (("Version", cfg["version"]), ("Architecture", architecture),
                             ("Section", entry["section"])):
            if fields[field] != value:
                fail("%s: %s is %r, expected %r" % (entry["name"], field, fields[field], value))
        if "\n" not in fields["Description"] or not fields["Maintainer"]:
            fail("%s: needs a maintainer and a synopsis with a long description" % entry["name"])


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

    for entry in cfg["packages"]:
        package = packages.get(entry["name"])
        if not package or entry["kind"] not in ("runtime", "dev"):
            continue
        library = entry["library"]
        files = package["files"]
        real = "lib%s.so.%s" % (library, cfg["version"].split("-")[0])
        soname = "lib%s.so.%s" % (library, cfg["soversion"])
        names = {os.path.basename(p): kind for p, kind in files.items()}
        if entry["kind"] == "runtime":
            # Besides its documentation (copyright, changelog) and lintian
            # overrides, only the library.
            library_files = {os.path.basename(p): kind for p, kind in files.items()
                             if not p.startswith(("/usr/share/doc/", "/usr/share/lintian/"))}
            if library_files != {real: "file", soname: "link -> " + real}:
                fail("%s holds %s, expected only %s and the link %s" %
                     (entry["name"], sorted(files), real, soname))
            shlibs_path = os.path.join(package["control"], "shlibs")
            shlibs = open(shlibs_path).read().split() if os.path.exists(shlibs_path) else []
            if shlibs[:3] != ["lib" + library, cfg["soversion"], entry["name"]]:
                fail("%s: shlibs entry %r does not declare %s" % (entry["name"], shlibs, soname))
        else:
            wanted = {library + ".h", "lib%s.so" % library, library + ".pc", library + ".3.gz"}
            missing = wanted - set(names)
            if missing or names.get("lib%s.so" % library) != "link -> " + soname:
                fail("%s lacks %s or its development link to %s: %s" %
                     (entry["name"], sorted(missing), soname, sorted(files)))
            if not any(p.endswith("Config.cmake") for p in files):
                fail("%s holds no CMake package" % entry["name"])
            runtime = [p["name"] for p in cfg["packages"]
                       if p["kind"] == "runtime" and p["library"] == library][0]
            wanted_depends = "%s (= %s)" % (runtime, cfg["version"])
            if wanted_depends not in packages[entry["name"]]["fields"]["Depends"]:
                fail("%s: Depends %r lacks %s" % (entry["name"], package["fields"]["Depends"],
                                                  wanted_depends))


def check_depends(packages):
    """Every shared library a packaged binary needs comes from a package its
    Depends names, one of the system's or of the project's; the library for
    this machine's architecture counts (not, say, its i386 twin)."""
    multiarch = must(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], "dpkg-architecture").strip()
    needs = []
    for name, package in packages.items():
        for path, kind in package["files"].items():
            full = os.path.join(package["root"], path[1:])
            if kind == "file" and is_elf(full):
                needs.extend((name, path, soname) for soname in needed_libraries(full))
    # The project's own packages ship libraries too (the command-line tools
    # link them); the rest must come from the system's.
    own = {}
    for name, package in packages.items():
        for path in package["files"]:
            if ("/%s/" % multiarch) in path:
                own["%s/%s" % (multiarch, os.path.basename(path))] = name
    providers = system_packages_shipping("%s/%s" % (multiarch, soname) for _, _, soname in needs
                                         if "%s/%s" % (multiarch, soname) not in own)
    providers.update(own)
    for name, path, soname in needs:
        provider = providers["%s/%s" % (multiarch, soname)]
        depends = packages[name]["fields"]["Depends"]
        if provider is None:
            fail("%s: %s needs %s, which no installed package ships" % (name, path, soname))
        elif provider not in depends_names(depends):
            fail("%s: %s needs %s from %s, which Depends (%s) does not name" %
                 (name, path, soname, provider, depends))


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
                tail = "pkgconfig/%s.pc" % module
                provider = system_packages_shipping([tail])[tail]
                if provider is None:
                    fail("%s: %s requires %s, which no installed package ships" %
                         (name, path, module))
                elif provider not in depends:
                    fail("%s: %s requires %s from %s, which Depends (%s) does not name" %
                         (name, path, module, provider, package["fields"]["Depends"]))


def check_no_file_of_the_system(packages):
    """No packaged file is a file that a package of this machine ships (a link
    page named like a C library function's would be): dpkg would refuse to
    install over it."""
    paths = sorted({path for package in packages.values() for path in package["files"]})
    result = run(["dpkg-query", "-S", *paths])
    for line in result.stdout.splitlines():
        owners, _, path = line.partition(": ")
        others = {o.strip().split(":")[0] for o in owners.split(",")} - set(packages)
        if others and not owners.startswith("diversion"):
            fail("%s is also a file of %s on this machine" % (path, ", ".join(sorted(others))))


def doc_file(package, name):
    """usr/share/doc/<package>/<name> in the extracted package, or None."""
    path = os.path.join(package["root"], "usr/share/doc", package["fields"]["Package"], name)
    return path if os.path.isfile(path) else None


def check_copyright(cfg, packages):
    """Every package carries a machine-readable copyright file with the
    project's licence for its own files; the file that governs tessaly names
    the licence and the copyright holders of the unifont glyphs its tables are
    made from, as this machine's unifont package gives them."""
    license_path = os.path.join(cfg["source_dir"], "LICENSE")
    if not os.path.isfile(license_path) or \
            open(license_path).read() != open("/usr/share/common-licenses/Apache-2.0").read():
        fail("LICENSE is not the text of the Apache License 2.0")
    unifont = dep5.files_paragraph(open("/usr/share/doc/unifont/copyright").read(), "x")
    for name, package in sorted(packages.items()):
        path = doc_file(package, "copyright")
        if path is None:
            fail("%s: no usr/share/doc/%s/copyright" % (name, name))
            continue
        text = open(path).read()
        for problem in dep5.problems(text):
            fail("%s: copyright: %s" % (name, problem))
        ours = dep5.files_paragraph(text, "x")
        if not ours or dep5.license_names(ours["license"]) != ["Apache-2.0"]:
            fail("%s: copyright: the files of the project are not Apache-2.0" % name)
        for path in package["files"]:
            if not path.endswith("/bin/tessaly"):
                continue
            governing = dep5.files_paragraph(text, path[1:]) or {}
            names = dep5.license_names(governing.get("license", ""))
            for licence in dep5.license_names(unifont["license"]):
                if licence not in names:
                    fail("%s: copyright of %s names %s, not the glyphs' %s" %
                         (name, path, names, licence))
            for holder in unifont["copyright"].split("\n"):
                holder = re.sub(r"^[\d?\s-]+", "", holder).strip()
                if holder not in governing.get("copyright", ""):
                    fail("%s: copyright of %s lacks the glyphs' holder %s" % (name, path, holder))
        changelog = doc_file(package, "changelog.Debian.gz")
        if changelog:
            first = gzip.open(changelog, "rt").readline()
            if "(%s)" % cfg["version"] not in first:
                fail("%s: changelog.Debian.gz starts %r, not version %s" %
                     (name, first.strip(), cfg["version"]))


LINTIAN_LINE = re.compile(r"^([EWIPXOCN]): ([^\s:]+)(?: [^\s:]+)?: (\S+)(?: (.*))?$")


def start_lintian(packages):
    """lintian over every package at once (it is slow to start), in the
    background while the other checks run; with the informational tags, as an
    override that no longer matches is one."""
    debs = sorted(package["deb"] for package in packages.values())
    return subprocess.Popen(["lintian", "--display-info", "--tag-display-limit", "0",
                             "--fail-on", "none", *debs],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def check_lintian(lintian, packages):
    """No lintian error and no warning that is not overridden; every override
    carries a comment with its reason and still matches a tag."""
    out, err = lintian.communicate()
    if lintian.returncode != 0:
        fail("lintian exited with %d:\n%s%s" % (lintian.returncode, out, err))
        return
    for line in out.splitlines():
        match = LINTIAN_LINE.match(line)
        if match and (match.group(1) in "EW" or match.group(3) == "unused-override"):
            fail("lintian: " + line)
    for name, package in sorted(packages.items()):
        overrides = os.path.join(package["root"], "usr/share/lintian/overrides", name)
        if not os.path.exists(overrides):
            continue
        commented = False
        for line in open(overrides):
            if line.startswith("#"):
                commented = True
            elif line.strip():
                if not commented:
                    fail("%s: lintian override without a comment giving its reason: %s" %
                         (name, line.strip()))
                commented = False


def library_exports(cfg, entry):
    """The names the library's header exports, read as the build reads them."""
    cmake_dir = os.path.join(cfg["source_dir"], "cmake")
    if cmake_dir not in sys.path:
        sys.path.insert(0, cmake_dir)
    from check_exported_names import header_names
    return header_names(entry["header"], entry["api_macro"])


def check_man_links(cfg, packages):
    """A -dev package has a link page to its library's page for every export
    of the header (name.3.gz, or name.3<library>.gz for a name that another
    library exports too)."""
    for entry in cfg["packages"]:
        package = packages.get(entry["name"])
        if not package or entry["kind"] != "dev":
            continue
        library = entry["library"]
        man3 = os.path.join(package["root"], "usr/share/man/man3")
        missing = []
        for export in sorted(library_exports(cfg, entry)):
            pages = [os.path.join(man3, "%s.3%s.gz" % (export, suffix))
                     for suffix in ("", library)]
            page = next((p for p in pages if os.path.isfile(p)), None)
            if page is None:
                missing.append(export)
            elif gzip.open(page, "rt").read() != ".so man3/%s.3\n" % library:
                fail("%s: %s is not a link to %s(3)" % (entry["name"], page, library))
        if missing:
            fail("%s has no manual page for %d exports: %s" %
                 (entry["name"], len(missing), " ".join(missing)))


def installed_packages():
    """{package: (names its Depends and Pre-Depends give, names it provides)}
    of this machine's package database."""
    out = must(["dpkg-query", "-W", "-f=${Package}\t${Status}\t${Depends}, ${Pre-Depends}"
                "\t${Provides}\n"], "dpkg-query")
    found = {}
    for line in out.splitlines():
        package, status, depends, provides = line.split("\t")
        if status.endswith(" installed"):
            found[package] = (depends_names(depends), depends_names(provides))
    return found


def clean_pkg_config_dirs(cfg, package, root, scratch, machine):
    """The pkg-config search path of a machine that has only the project's
    packages and what the package's Depends bring: the root's directories and
    one of links to the .pc files of the packages Depends names (with theirs
    in turn)."""
    provided = {}
    for name, (_, provides) in machine.items():
        for virtual in provides:
            provided.setdefault(virtual, set()).add(name)
    ours = {p["name"] for p in cfg["packages"]}
    wanted = [n for n in depends_names(package["fields"]["Depends"]) if n not in ours]
    closure = set()
    while wanted:
        name = wanted.pop()
        for real in ({name} if name in machine else provided.get(name, set())) - closure:
            closure.add(real)
            wanted.extend(machine[real][0])
    links = os.path.join(scratch, "pkgconfig-of-depends", package["fields"]["Package"])
    os.makedirs(links)
    if closure:
        listed = must(["dpkg-query", "-L", *sorted(closure)], "dpkg-query -L")
        for path in listed.splitlines():
            if re.search(r"/pkgconfig/[^/]+\.pc$", path) and os.path.isfile(path):
                link = os.path.join(links, os.path.basename(path))
                if not os.path.lexists(link):
                    os.symlink(path, link)
    multiarch = must(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], "dpkg-architecture").strip()
    return [os.path.join(root, d) for d in ("usr/lib/%s/pkgconfig" % multiarch,
                                            "usr/lib/pkgconfig", "usr/share/pkgconfig")] + [links]


def pkg_config_env(root, dirs):
    env = {k: v for k, v in os.environ.items() if not k.startswith("PKG_CONFIG")}
    env.update(PKG_CONFIG_LIBDIR=":".join(dirs), PKG_CONFIG_SYSROOT_DIR=root)
    return env


def check_pkg_config_in_root(entry, package, root, dirs):
    """pkg-config finds each module of the package, with every module it
    requires, in the search path dirs; the last of them (the Depends) is
    needed for a module that requires others, or the search is not confined
    to the root and the Depends."""
    env = pkg_config_env(root, dirs)
    for path in sorted(p for p in package["files"] if re.search(r"/pkgconfig/[^/]+\.pc$", p)):
        module = os.path.basename(path)[:-3]
        flags = run(["pkg-config", "--cflags", "--libs", "--static", module], env=env)
        if flags.returncode != 0:
            fail("%s: pkg-config %s on a machine of only the packages and their Depends: %s" %
                 (entry["name"], module, flags.stderr.strip()))
        elif pc_required_modules(os.path.join(root, path[1:])):
            alone = run(["pkg-config", "--cflags", module], env=pkg_config_env(root, dirs[:-1]))
            if alone.returncode == 0:
                fail("%s: pkg-config found the modules %s requires outside its Depends" %
                     (entry["name"], module))


def check_example_in_root(entry, root, scratch, dirs):
    """The example builds with the Makefile beside it, through pkg-config."""
    examples = os.path.join(root, "usr/share/doc", entry["name"], "examples")
    if not os.path.isdir(examples):
        fail("%s has no examples directory" % entry["name"])
        return
    build = os.path.join(scratch, "examples", entry["name"])
    shutil.copytree(examples, build)
    made = run(["make", "-C", build], env=pkg_config_env(root, dirs))
    programs = [f for f in os.listdir(build) if is_elf(os.path.join(build, f))]
    if made.returncode != 0 or not programs:
        fail("%s: the example does not build with its Makefile:\n%s%s" %
             (entry["name"], made.stdout, made.stderr))


def check_man_in_root(cfg, entry, root):
    """man, asked for an export of the library, finds and shows the
    library's page."""
    library = entry["library"]
    manpath = os.path.join(root, "usr/share/man")
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
    linked = sorted(e for e in library_exports(cfg, entry)
                    if os.path.isfile(os.path.join(manpath, "man3", e + ".3.gz")))
    if not linked:
        fail("%s: no export of %s has a manual page of its own" % (entry["name"], library))
        return
    found = run(["man", "--manpath=" + manpath, "-w", linked[0]], env=env)
    page = run(["man", "--manpath=" + manpath, "-P", "cat", linked[0]], env=env)
    library_page = run(["man", "-P", "cat", "-l",
                        os.path.join(manpath, "man3", library + ".3.gz")], env=env)
    if found.returncode != 0 or not found.stdout.startswith(manpath) or \
            not page.stdout or page.stdout != library_page.stdout:
        fail("%s: man %s in the root finds %r, not the page %s(3):\n%s" %
             (entry["name"], linked[0], found.stdout.strip(), library,
              page.stdout[:200] + page.stderr))


def check_dev_packages_in_root(cfg, packages, root, scratch):
    """The -dev packages as a host developer meets them on a machine that has
    only the project's packages and what their Depends bring."""
    machine = installed_packages()
    for entry in cfg["packages"]:
        package = packages.get(entry["name"])
        if not package or entry["kind"] != "dev":
            continue
        dirs = clean_pkg_config_dirs(cfg, package, root, scratch, machine)
        check_pkg_config_in_root(entry, package, root, dirs)
        check_example_in_root(entry, root, scratch, dirs)
        check_man_in_root(cfg, entry, root)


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
        # The loader cache is rebuilt by the package that takes an interest
        # in the ldconfig trigger (libc-bin): its interest and its script,
        # which runs the stand-in, come from this machine.
        for machine, copy in (("triggers/ldconfig", "triggers/ldconfig"),
                              ("info/libc-bin.postinst", "info/libc-bin.postinst")):
            if os.path.exists("/var/lib/dpkg/" + machine):
                shutil.copy("/var/lib/dpkg/" + machine, os.path.join(self.admin, copy))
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
    for entry in specs:
        if not dpkg.installed(entry["name"]):
            fail("%s is not installed after dpkg -i" % entry["name"])
        for path in packages[entry["name"]]["files"]:
            if not os.path.lexists(os.path.join(dpkg.root, path[1:])):
                fail("%s: %s is missing after dpkg -i" % (entry["name"], path))
    calls = open(dpkg.ldconfig_log).read().count("ldconfig") if os.path.exists(
        dpkg.ldconfig_log) else 0
    if any(p["kind"] == "runtime" for p in specs) and calls == 0:
        fail("the runtime packages had ldconfig run on install by no trigger or script")

    # Every installed program starts from the root and answers --help: its
    # libraries are the system's and, for the command-line tools, the
    # project's, found in the root's library directory as they would be in
    # the system's.
    root_libdirs = [os.path.join(dpkg.root, d[1:]) for d in
                    sorted({os.path.dirname(path) for package in packages.values()
                            for path in package["files"] if re.search(r"/lib[^/]*\.so\.", path)})]
    for package in packages.values():
        for path, kind in package["files"].items():
            if "/bin/" in path and kind == "file":
                result = run([os.path.join(dpkg.root, path[1:]), "--help"],
                             env=dict(os.environ, QT_QPA_PLATFORM="offscreen",
                                      LD_LIBRARY_PATH=":".join(root_libdirs)))
                if result.returncode != 0 or not result.stdout:
                    fail("installed %s --help: status %d\n%s" % (path, result.returncode,
                                                                 result.stderr))

    check_dev_packages_in_root(cfg, packages, dpkg.root, scratch)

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
    # dpkg -r keeps the configuration files (an administrator's changes),
    # and only those; purging removes them too.
    conffiles = set()
    for package in packages.values():
        path = os.path.join(package["control"], "conffiles")
        if os.path.exists(path):
            conffiles.update(line.strip() for line in open(path) if line.strip())
    left = set(tree(dpkg.root))
    if left != conffiles:
        fail("files left after dpkg -r: %s, expected the conffiles %s" %
             (sorted(left), sorted(conffiles)))
    result = dpkg("--purge", *(p["name"] for p in order))
    left = tree(dpkg.root)
    if result.returncode != 0 or left:
        fail("dpkg --purge failed or left %s:\n%s%s" % (sorted(left), result.stdout,
                                                         result.stderr))
    for entry in specs:
        if dpkg.installed(entry["name"]):
            fail("%s is still installed after dpkg -r" % entry["name"])


def main():
    with open(sys.argv[1]) as f:
        cfg = json.load(f)
    build, debs = build_packages(cfg, cfg["work_dir"])
    with tempfile.TemporaryDirectory(prefix="package-test-") as scratch:
        packages = read_packages(cfg, debs, scratch)
        lintian = start_lintian(packages)
        check_fields(cfg, packages)
        check_contents(cfg, packages, build, scratch)
        check_depends(packages)
        check_pc_requires(packages)
        check_no_file_of_the_system(packages)
        check_copyright(cfg, packages)
        check_man_links(cfg, packages)
        check_install_and_remove(cfg, packages, scratch)
        check_lintian(lintian, packages)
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
