"""The programs installed like any Unix program: the manual pages render
without warnings, `cmake --install` puts everything under a prefix, and the
Debian package holds the same files and works when unpacked."""

import gzip
import os
import shutil
import subprocess
import tempfile
import unittest

from programs import MENU

SOURCE_DIR = os.environ["SOURCE_DIR"]
BUILD_DIR = os.environ["BUILD_DIR"]
PAGES = ("rollnodes/rollnodes.1", "seekten/seekten.1")
INSTALLED = {"bin/rollnodes", "bin/seekten",
             "share/man/man1/rollnodes.1.gz", "share/man/man1/seekten.1.gz"}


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
            subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix],
                           check=True, capture_output=True)
            self.check_tree(prefix)

    def test_debian_package_holds_and_runs_the_programs(self):
        for tool in ("cpack", "dpkg-deb"):
            if not shutil.which(tool):
                self.skipTest(f"{tool} is not installed")
        with tempfile.TemporaryDirectory() as scratch:
            subprocess.run(["cpack", "-G", "DEB", "-B", scratch, "--config",
                            os.path.join(BUILD_DIR, "CPackConfig.cmake")],
                           check=True, capture_output=True)
            [package] = [f for f in os.listdir(scratch) if f.endswith(".deb")]
            package = os.path.join(scratch, package)
            fields = subprocess.run(
                ["dpkg-deb", "--showformat=${Package} ${Section} ${Depends}",
                 "--show", package], capture_output=True, check=True, text=True)
            name, section, depends = fields.stdout.split(" ", 2)
            self.assertEqual((name, section), ("rollnodes-seekten", "utils"))
            self.assertIn("libc6", depends)
            root = os.path.join(scratch, "root")
            subprocess.run(["dpkg-deb", "-x", package, root], check=True)
            self.check_tree(os.path.join(root, "usr"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
