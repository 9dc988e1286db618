"""The programs installed like any Unix program: the manual pages render
without warnings, `cmake --install` puts everything under a prefix, and the
Debian package holds the same files and works when unpacked. Built as a
distributor would build it, the package passes lintian and two builds of one
commit give the same bytes."""

import gzip
import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

from programs import MENU

SOURCE_DIR = os.environ["SOURCE_DIR"]
BUILD_DIR = os.environ["BUILD_DIR"]
PAGES = ("rollnodes/rollnodes.1", "seekten/seekten.1")
DOCS = "share/doc/rollnodes-seekten"
INSTALLED = {"bin/rollnodes", "bin/seekten",
             "share/man/man1/rollnodes.1.gz", "share/man/man1/seekten.1.gz",
             f"{DOCS}/copyright", f"{DOCS}/changelog.gz"}
MAINTAINER = "Jane Packager <jane.packager@example.org>"


def cache_value(name):
    prefix = name + ":"
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith(prefix):
                return line.rstrip("\n").split("=", 1)[1]
    raise KeyError(name)


def build_debian_package(scratch, build_dir):
    """Configures, builds and packages the programs alone, with the compiler
    and build type of the tree under test, the way a distributor would."""
    subprocess.run(["cmake", "-S", SOURCE_DIR, "-B", build_dir,
                    "-G", cache_value("CMAKE_GENERATOR"),
                    "-DCMAKE_MAKE_PROGRAM=" + cache_value("CMAKE_MAKE_PROGRAM"),
                    "-DCMAKE_CXX_COMPILER=" + cache_value("CMAKE_CXX_COMPILER"),
                    "-DCMAKE_BUILD_TYPE=" + cache_value("CMAKE_BUILD_TYPE"),
                    "-DBUILD_TESTING=OFF", "-DROLLNODES_MAINTAINER=" + MAINTAINER],
                   check=True, capture_output=True)
    subprocess.run(["cmake", "--build", build_dir], check=True, capture_output=True)
    return cpack_debian_package(os.path.join(build_dir, "CPackConfig.cmake"),
                                os.path.join(scratch, "package"))


def cpack_debian_package(config, output_dir):
    done = subprocess.run(["cpack", "-G", "DEB", "-B", output_dir, "--config", config],
                          capture_output=True)
    if done.returncode != 0:
        raise AssertionError(done.stdout.decode() + done.stderr.decode())
    [package] = [f for f in os.listdir(output_dir) if f.endswith(".deb")]
    return os.path.join(output_dir, package)


def files_under(root):
    return {os.path.relpath(os.path.join(d, f), root)
            for d, _, names in os.walk(root) for f in names}


class ManualPages(unittest.TestCase):
    def test_groff_renders_them_without_warnings(self):
        if not shutil.which("groff"):
            self.skipTest("groff is not installed")
        for page in PAGES:
            with self.subTest(page):
                done = subprocess.run(["groff", "-man", "-ww", "-z", page],
                                      cwd=SOURCE_DIR, capture_output=True)
                self.assertEqual((done.returncode, done.stderr), (0, b""))

    def test_mandoc_lint_finds_nothing(self):
        if not shutil.which("mandoc"):
            self.skipTest("mandoc is not installed")
        done = subprocess.run(["mandoc", "-Tlint", "-Wwarning", *PAGES],
                              cwd=SOURCE_DIR, capture_output=True)
        self.assertEqual((done.returncode, done.stdout + done.stderr), (0, b""))


class Installed(unittest.TestCase):
    def check_tree(self, prefix):
        self.assertEqual(files_under(prefix), INSTALLED)
        done = subprocess.run([os.path.join(prefix, "bin/rollnodes")],
                              input=b"0\n", capture_output=True, timeout=30)
        self.assertEqual((done.stdout, done.returncode), (MENU, 0))
        for page in PAGES:
            with gzip.open(os.path.join(prefix, "share/man/man1",
                                        os.path.basename(page) + ".gz")) as f, \
                 open(os.path.join(SOURCE_DIR, page), "rb") as source:
                self.assertEqual(f.read(), source.read())

    def test_cmake_install_under_a_prefix(self):
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix,
                            "--strip"], check=True, capture_output=True)
            self.check_tree(prefix)

    def test_debian_package_holds_and_runs_the_programs(self):
        for tool in ("cpack", "dpkg-deb"):
            if not shutil.which(tool):
                self.skipTest(f"{tool} is not installed")
        with tempfile.TemporaryDirectory() as scratch:
            package = cpack_debian_package(
                os.path.join(BUILD_DIR, "CPackConfig.cmake"), scratch)
            fields = subprocess.run(
                ["dpkg-deb", "--showformat=${Package} ${Section} ${Depends}",
                 "--show", package], capture_output=True, check=True, text=True)
            name, section, depends = fields.stdout.split(" ", 2)
            self.assertEqual((name, section), ("rollnodes-seekten", "utils"))
            self.assertIn("libc6", depends)
            root = os.path.join(scratch, "root")
            subprocess.run(["dpkg-deb", "-x", package, root], check=True)
            self.check_tree(os.path.join(root, "usr"))


class DistributedPackage(unittest.TestCase):
    """Two trees in different places, built from the same sources, each
    packaged."""

    @classmethod
    def setUpClass(cls):
        for tool in ("cpack", "dpkg-deb"):
            if not shutil.which(tool):
                raise unittest.SkipTest(f"{tool} is not installed")
        cls.scratch = tempfile.TemporaryDirectory()
        if subprocess.run(["git", "-C", SOURCE_DIR, "rev-parse"],
                          capture_output=True).returncode != 0:
            # Outside git the package's dates come from SOURCE_DATE_EPOCH only.
            os.environ.setdefault("SOURCE_DATE_EPOCH", "1798000000")
        first = os.path.join(cls.scratch.name, "first")
        second = os.path.join(cls.scratch.name, "second", "deeper")
        cls.packages = [build_debian_package(d, os.path.join(d, "build"))
                        for d in (first, second)]

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_two_builds_of_one_commit_are_the_same_bytes(self):
        first, second = (pathlib.Path(p).read_bytes() for p in self.packages)
        self.assertTrue(first == second, "the two packages differ")

    def test_lintian_reports_no_error_or_warning(self):
        if not shutil.which("lintian"):
            self.skipTest("lintian is not installed")
        done = subprocess.run(["lintian", self.packages[0]], capture_output=True,
                              text=True)
        complaints = [line for line in done.stdout.splitlines()
                      if line.startswith(("E:", "W:"))]
        self.assertEqual((complaints, done.returncode), ([], 0))


if __name__ == "__main__":
    unittest.main(verbosity=2)
