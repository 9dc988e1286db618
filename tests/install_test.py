"""The programs installed like any Unix program: the manual pages render
without warnings, `cmake --install` puts everything under a prefix and
README's removal block takes it all back, and the Debian package holds the
same files and works when unpacked. The programs
carry Debian's hardening, a plain configure builds them optimised, and Ninja
and Make build the same bytes.
Built as a distributor would build it, the package passes lintian and two
builds of one commit give the same bytes.

CTest runs each check as a test of its own (tests/CMakeLists.txt), as
`install_test.py Class.test_name`, so that a check whose tool is missing
shows as skipped: the script then exits with SKIPPED, after naming the tool.
The distributor's two builds are made once, by PackageBuild, for the checks
of DistributedPackage (a CTest fixture). With no test named, every check
runs, the builds first."""

import gzip
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from programs import MENU, SKIPPED, ended

SOURCE_DIR = os.environ["SOURCE_DIR"]
BUILD_DIR = os.environ["BUILD_DIR"]
PAGES = ("rollnodes/rollnodes.1", "seekten/seekten.1")
# The pages as installed: each `.so man/...` line of a page replaced by that
# file (cmake/packaging.cmake).
ASSEMBLED_PAGES = tuple(os.path.join(BUILD_DIR, "man", os.path.basename(page))
                        for page in PAGES)
DOCS = "share/doc/rollnodes-seekten"
PROGRAMS = ("bin/rollnodes", "bin/seekten")
INSTALLED = {*PROGRAMS,
             "share/man/man1/rollnodes.1.gz", "share/man/man1/seekten.1.gz",
             f"{DOCS}/copyright", f"{DOCS}/changelog.gz"}
# What only the Debian package holds beside them: outside a package lintian's
# overrides mean nothing.
PACKAGED = INSTALLED | {"share/lintian/overrides/rollnodes-seekten"}
MAINTAINER = "Jane Packager <jane.packager@example.org>"
# What cpack needs for the Debian package: it takes the dependencies from
# dpkg-shlibdeps.
PACKAGE_TOOLS = ("cpack", "dpkg-shlibdeps")
# The distributor's builds: two trees in different places, each packaged.
DISTRIBUTED = os.path.join(BUILD_DIR, "install_test")
DISTRIBUTED_TREES = ("first", os.path.join("second", "deeper"))


def require(*tools):
    for tool in tools:
        if not shutil.which(tool):
            raise unittest.SkipTest(f"{tool} is not installed")


def run(argv, **options):
    """Runs a command that must succeed; its output is the failure's message."""
    done = subprocess.run(argv, capture_output=True, text=True, **options)
    if done.returncode != 0:
        raise AssertionError(f"{' '.join(argv)} failed with status "
                             f"{done.returncode}:\n{done.stdout}{done.stderr}")
    return done.stdout


def cache_value(name, build_dir=BUILD_DIR):
    prefix = name + ":"
    with open(os.path.join(build_dir, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith(prefix):
                return line.rstrip("\n").split("=", 1)[1]
    raise KeyError(name)


def configure_programs_alone(build_dir, *options, env=None):
    """Configures the programs without their tests, with the generator and
    compiler of the tree under test and no build type unless `options` give
    one."""
    run(["cmake", "-S", SOURCE_DIR, "-B", build_dir,
         "-G", cache_value("CMAKE_GENERATOR"),
         "-DCMAKE_MAKE_PROGRAM=" + cache_value("CMAKE_MAKE_PROGRAM"),
         "-DCMAKE_CXX_COMPILER=" + cache_value("CMAKE_CXX_COMPILER"),
         "-DBUILD_TESTING=OFF", *options], env=env)


def cpack_debian_package(config, output_dir):
    run(["cpack", "-G", "DEB", "-B", output_dir, "--config", config])
    [package] = [f for f in os.listdir(output_dir) if f.endswith(".deb")]
    return os.path.join(output_dir, package)


def hardening_problems(program):
    """What readelf shows missing of the hardening in a stripped program."""
    def readelf(*options):
        return run(["readelf", "--wide", *options, program])
    problems = []
    flags = readelf("--dynamic")
    if not re.search(r"\(FLAGS\)\s.*\bBIND_NOW\b", flags):
        problems.append("no BIND_NOW: symbols are bound lazily (-z now)")
    if not re.search(r"\(FLAGS_1\)\s.*\bPIE\b", flags):
        problems.append("not a position-independent executable")
    if not re.search(r"^\s*GNU_RELRO\b", readelf("--segments"), re.M):
        problems.append("no GNU_RELRO segment (-z relro)")
    if "__stack_chk_fail" not in readelf("--dyn-syms"):
        problems.append("no __stack_chk_fail: no stack protector")
    if re.search(r"\]\s+\.comment\s", readelf("--section-headers")):
        problems.append("a .comment section")
    return problems


def readme_block(marker):
    """The code block that follows `marker` in README.md."""
    with open(os.path.join(SOURCE_DIR, "README.md")) as readme:
        text = readme.read()
    found = re.search(re.escape(marker) + r".*?\n```\w*\n(.*?)^```", text, re.S | re.M)
    if not found:
        raise AssertionError(f"README.md has no code block after {marker}")
    return found.group(1)


def files_under(root):
    return {os.path.relpath(os.path.join(d, f), root)
            for d, _, names in os.walk(root) for f in names}


class ManualPages(unittest.TestCase):
    def test_groff_renders_them_without_warnings(self):
        require("groff")
        for page in PAGES:
            with self.subTest(page):
                done = subprocess.run(["groff", "-man", "-ww", "-z", page],
                                      cwd=SOURCE_DIR, capture_output=True)
                self.assertEqual((done.returncode, done.stderr), (0, b""))

    def test_mandoc_lint_finds_nothing(self):
        """The pages as installed: mandoc calls any `.so` in the sources
        fragile."""
        require("mandoc")
        done = subprocess.run(["mandoc", "-Tlint", "-Wwarning", *ASSEMBLED_PAGES],
                              capture_output=True)
        self.assertEqual((done.returncode, done.stdout + done.stderr), (0, b""))

    def test_installed_pages_read_as_the_pages_in_the_sources(self):
        """What `man -l` shows in the source tree, the shared text of man/
        included, is what the installed page shows, and the installed page
        needs no file beside it."""
        require("groff")
        def rendered(page):
            done = subprocess.run(["groff", "-man", "-Tutf8", "-P-c", page],
                                  cwd=SOURCE_DIR, capture_output=True, check=True)
            return done.stdout
        for page, assembled in zip(PAGES, ASSEMBLED_PAGES):
            with self.subTest(page):
                with open(assembled, "rb") as f:
                    self.assertNotRegex(f.read(), rb"(?m)^\.so ")
                self.assertEqual(rendered(assembled).decode(), rendered(page).decode())


class Installed(unittest.TestCase):
    def check_tree(self, prefix, files=INSTALLED):
        self.assertEqual(files_under(prefix), files)
        done = subprocess.run([os.path.join(prefix, "bin/rollnodes")],
                              input=b"0\n", capture_output=True, timeout=30)
        self.assertEqual((done.stdout, done.returncode), (ended(MENU), 0))
        for assembled in ASSEMBLED_PAGES:
            with gzip.open(os.path.join(prefix, "share/man/man1",
                                        os.path.basename(assembled) + ".gz")) as f, \
                 open(assembled, "rb") as source:
                self.assertEqual(f.read(), source.read())

    def install_stripped(self, prefix):
        run(["cmake", "--install", BUILD_DIR, "--prefix", prefix, "--strip"])

    def test_cmake_install_under_a_prefix(self):
        with tempfile.TemporaryDirectory() as prefix:
            self.install_stripped(prefix)
            self.check_tree(prefix)

    def test_man_finds_the_pages_once_bin_is_on_path(self):
        """As README's install block has it: man looks for pages beside each
        folder on PATH, with no MANPATH and no folder of the prefix known at
        login."""
        require("man")
        with tempfile.TemporaryDirectory() as home:
            prefix = os.path.join(home, ".local")
            self.install_stripped(prefix)
            environment = {"HOME": home, "PATH": os.path.join(prefix, "bin") + ":/usr/bin:/bin"}
            for page in PAGES:
                name = os.path.basename(page)
                with self.subTest(name):
                    found = run(["man", "-w", name.removesuffix(".1")], env=environment)
                    self.assertEqual(found.strip(),
                                     os.path.join(prefix, "share/man/man1", name + ".gz"))

    def test_readme_removal_leaves_no_file(self):
        """README's block that takes back an install under ~/.local, into a
        home that had no ~/.local, removes every file and folder the install
        wrote, ~/.local itself aside (README says so); a folder of the
        prefix that holds files of others stays, with them."""
        with tempfile.TemporaryDirectory() as home:
            prefix = os.path.join(home, ".local")
            self.install_stripped(prefix)
            run(["sh", "-ec", readme_block("<!-- removal-command")],
                env={"HOME": home, "PATH": os.environ["PATH"]})
            self.assertEqual(os.listdir(prefix), [])
        with tempfile.TemporaryDirectory() as home:
            prefix = os.path.join(home, ".local")
            others = {"bin/other", "share/man/man1/other.1.gz", "share/doc/other/copyright"}
            for name in others:
                os.makedirs(os.path.dirname(os.path.join(prefix, name)), exist_ok=True)
                pathlib.Path(prefix, name).touch()
            self.install_stripped(prefix)
            run(["sh", "-ec", readme_block("<!-- removal-command")],
                env={"HOME": home, "PATH": os.environ["PATH"]})
            self.assertEqual(files_under(prefix), others)

    def test_installed_programs_are_hardened(self):
        require("readelf")
        with tempfile.TemporaryDirectory() as prefix:
            self.install_stripped(prefix)
            for program in PROGRAMS:
                with self.subTest(program):
                    self.assertEqual(
                        hardening_problems(os.path.join(prefix, program)), [])

    def test_debian_package_holds_and_runs_the_programs(self):
        require(*PACKAGE_TOOLS, "dpkg-deb")
        with tempfile.TemporaryDirectory() as scratch:
            package = cpack_debian_package(
                os.path.join(BUILD_DIR, "CPackConfig.cmake"), scratch)
            fields = run(["dpkg-deb", "--showformat=${Package} ${Section} ${Depends}",
                          "--show", package])
            name, section, depends = fields.split(" ", 2)
            self.assertEqual((name, section), ("rollnodes-seekten", "utils"))
            self.assertIn("libc6", depends)
            root = os.path.join(scratch, "root")
            run(["dpkg-deb", "-x", package, root])
            self.check_tree(os.path.join(root, "usr"), PACKAGED)


class BuildTypes(unittest.TestCase):
    def test_a_plain_configure_optimises_and_the_builders_choice_wins(self):
        """What the compiler is asked for, for one program source, after a
        configure: the build type, optimisation, and the project's own
        hardening, which a distribution's flags replace."""
        distribution_flags = "-Wp,-D_FORTIFY_SOURCE=3 -fstack-protector-all"
        cases = [
            # options, environment, build type, optimised, our fortify and
            # stack protector
            ([], {}, "RelWithDebInfo", True, True, True),
            (["-DCMAKE_BUILD_TYPE=Debug"], {}, "Debug", False, False, True),
            (["-DCMAKE_BUILD_TYPE="], {}, "", False, False, True),
            ([], {"CMAKE_BUILD_TYPE": "Release"}, "Release", True, True, True),
            ([], {"CXXFLAGS": distribution_flags}, "RelWithDebInfo", True, False, False),
        ]
        for options, environment, build_type, optimised, fortify, protector in cases:
            with self.subTest(options=options, environment=environment), \
                 tempfile.TemporaryDirectory() as build_dir:
                env = {name: value for name, value in os.environ.items()
                       if name not in ("CMAKE_BUILD_TYPE", "CXXFLAGS")}
                configure_programs_alone(build_dir, *options, env=env | environment)
                with open(os.path.join(build_dir, "compile_commands.json")) as f:
                    [command] = [entry["command"] for entry in json.load(f)
                                 if entry["file"].endswith("rollnodes/main.cc")]
                self.assertEqual(
                    (cache_value("CMAKE_BUILD_TYPE", build_dir),
                     bool(re.search(r" -O[1-3s]? ", command)),
                     " -D_FORTIFY_SOURCE=2 " in command,
                     " -fstack-protector-strong " in command),
                    (build_type, optimised, fortify, protector), command)


class Generators(unittest.TestCase):
    def test_ninja_and_make_build_the_same_programs(self):
        """Make compiles in each target's folder, Ninja in the top one: the
        programs, and so the build ID that stripped programs keep, are the
        same bytes from either."""
        require("ninja", "make")
        with tempfile.TemporaryDirectory() as scratch:
            built = {}
            for generator in ("Ninja", "Unix Makefiles"):
                build_dir = os.path.join(scratch, generator.replace(" ", "_"))
                run(["cmake", "-S", SOURCE_DIR, "-B", build_dir, "-G", generator,
                     "-DCMAKE_CXX_COMPILER=" + cache_value("CMAKE_CXX_COMPILER"),
                     "-DBUILD_TESTING=OFF"])
                run(["cmake", "--build", build_dir, "--parallel"])
                built[generator] = [pathlib.Path(build_dir, program).read_bytes()
                                    for program in PROGRAMS]
            for program, ninja, make in zip(PROGRAMS, *built.values()):
                with self.subTest(program):
                    self.assertTrue(ninja == make, "Ninja's and Make's differ")


def not_sources(folder, names):
    """What a copy of the sources leaves out: git's history, the build
    folders, and what is no file, folder or link (a socket or a FIFO that a
    session left in the tree), as an archive would."""
    def left_out(name):
        path = os.path.join(folder, name)
        kept = os.path.islink(path) or os.path.isfile(path) or os.path.isdir(path)
        return (name == ".git" or not kept
                or path in (os.path.join(SOURCE_DIR, "build"), BUILD_DIR))
    return [name for name in names if left_out(name)]


class SourcesOutsideGit(unittest.TestCase):
    def test_configure_says_in_one_line_that_packages_carry_build_times(self):
        """Sources without git history (an archive, a copy) give packages
        that differ from build to build unless SOURCE_DATE_EPOCH dates
        them: configure says so, naming git where git is missing, and says
        nothing when it is set."""
        with tempfile.TemporaryDirectory() as scratch:
            sources = os.path.join(scratch, "sources")
            shutil.copytree(SOURCE_DIR, sources, symlinks=True, ignore=not_sources)
            unset = {name: value for name, value in os.environ.items()
                     if name != "SOURCE_DATE_EPOCH"}
            # A machine without git: CMake looks in none of the folders of
            # programs (those on PATH, and its own list), and is told where
            # gzip is.
            folders = {*os.environ["PATH"].split(os.pathsep), "/bin", "/sbin",
                       "/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin"}
            no_git = ["-DCMAKE_IGNORE_PATH=" + ";".join(sorted(folders)),
                      "-DGZIP=" + shutil.which("gzip")]
            git_missing = "apt-get install -y git"
            # The clang preset names its compiler without a folder, which
            # the machine without git could not look up.
            compiler = cache_value("CMAKE_CXX_COMPILER")
            compiler = shutil.which(compiler) or compiler
            # (name, environment, what configure is told, lines that say
            # packages carry build times, what those lines name)
            for name, env, told, said, named in [
                    ("unset", unset, [], 1,
                     "nor git dates" if shutil.which("git") else git_missing),
                    ("set", unset | {"SOURCE_DATE_EPOCH": "1798000000"}, [], 0, ""),
                    ("unset, no git", unset, no_git, 1, git_missing)]:
                with self.subTest(SOURCE_DATE_EPOCH=name):
                    build_dir = os.path.join(scratch, "build-" + name.replace(", ", "-"))
                    done = subprocess.run(
                        ["cmake", "-S", sources, "-B", build_dir, "-G",
                         cache_value("CMAKE_GENERATOR"),
                         "-DCMAKE_MAKE_PROGRAM=" + cache_value("CMAKE_MAKE_PROGRAM"),
                         "-DCMAKE_CXX_COMPILER=" + compiler,
                         "-DBUILD_TESTING=OFF", *told], capture_output=True, text=True, env=env)
                    self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                    lines = [line for line in done.stderr.splitlines()
                             if "SOURCE_DATE_EPOCH" in line]
                    self.assertEqual(len(lines), said, done.stderr)
                    self.assertTrue(all(named in line for line in lines), done.stderr)


class MissingCompiler(unittest.TestCase):
    def test_configure_names_the_package_of_a_compiler_not_installed(self):
        """The clang preset on a machine without clang: configure stops
        with the package to install, not only CMake's "not found"."""
        with tempfile.TemporaryDirectory() as scratch:
            # PATH holds Ninja alone, so no compiler is found on it.
            os.symlink(cache_value("CMAKE_MAKE_PROGRAM"), os.path.join(scratch, "ninja"))
            done = subprocess.run(
                [shutil.which("cmake"), "-S", SOURCE_DIR, "-B", os.path.join(scratch, "build"),
                 "-G", "Ninja", "-DCMAKE_CXX_COMPILER=clang++", "-DBUILD_TESTING=OFF"],
                capture_output=True, text=True, env={"PATH": scratch})
            self.assertNotEqual(done.returncode, 0, done.stdout)
            self.assertIn("apt-get install -y clang\n", done.stderr)


class PackageBuild(unittest.TestCase):
    def test_two_trees_configure_build_and_package(self):
        """The distributor's builds: the programs alone, from a plain
        configure (no build type), in two places; each packaged."""
        require(*PACKAGE_TOOLS)
        shutil.rmtree(DISTRIBUTED, ignore_errors=True)
        # One date for both builds, set once: each reading the commit's date
        # for itself, a commit made between the two would date them apart.
        os.environ.setdefault("SOURCE_DATE_EPOCH", "1798000000")
        for tree in DISTRIBUTED_TREES:
            build_dir = os.path.join(DISTRIBUTED, tree, "build")
            configure_programs_alone(build_dir, "-DROLLNODES_MAINTAINER=" + MAINTAINER)
            run(["cmake", "--build", build_dir])
            cpack_debian_package(os.path.join(build_dir, "CPackConfig.cmake"),
                                 os.path.join(DISTRIBUTED, tree, "package"))


class DistributedPackage(unittest.TestCase):
    """The packages that PackageBuild made."""

    @classmethod
    def setUpClass(cls):
        require(*PACKAGE_TOOLS)
        cls.packages = []
        for tree in DISTRIBUTED_TREES:
            found = sorted(pathlib.Path(DISTRIBUTED, tree, "package").glob("*.deb"))
            if len(found) != 1:
                raise AssertionError(f"{len(found)} packages for {tree}: "
                                     "PackageBuild makes one a tree")
            cls.packages += found

    def test_two_builds_of_one_commit_are_the_same_bytes(self):
        first, second = (p.read_bytes() for p in self.packages)
        self.assertTrue(first == second, "the two packages differ")

    def test_lintian_reports_nothing_even_informational(self):
        require("lintian")
        done = subprocess.run(["lintian", "--display-info", self.packages[0]],
                              capture_output=True, text=True)
        complaints = [line for line in done.stdout.splitlines()
                      if line.startswith(("E:", "W:", "I:"))]
        self.assertEqual((complaints, done.returncode), ([], 0))

    def test_packaged_programs_are_hardened(self):
        require("dpkg-deb", "readelf")
        with tempfile.TemporaryDirectory() as root:
            run(["dpkg-deb", "-x", str(self.packages[0]), root])
            for program in PROGRAMS:
                with self.subTest(program):
                    self.assertEqual(
                        hardening_problems(os.path.join(root, "usr", program)), [])


# Every check in the order that lets a run of them all work: the packages
# are built before they are checked.
EVERY_CHECK = ["ManualPages", "Installed", "BuildTypes", "Generators",
               "SourcesOutsideGit", "PackageBuild", "DistributedPackage"]


def main():
    """Ends as every suite does (programs.main): a run with any check
    skipped ends with the skip status, so that a skip is never counted as a
    pass."""
    result = unittest.main(defaultTest=EVERY_CHECK, exit=False, verbosity=2).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIPPED if result.skipped else 0)


if __name__ == "__main__":
    main()
