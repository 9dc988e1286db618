"""Rewrites a ZIP that cpack made so that its bytes depend on the files
alone, not on who built it or where: entries in name order, each with the
time of its UT field (cpack sets SOURCE_DATE_EPOCH there) both as that
field and as its DOS time taken in UTC, its Unix mode, and nothing else.

cpack's own ZIP stores the DOS time in the builder's local time zone and
the builder's user and group ids (a "ux" field), and takes the entries in
the order the file system lists them.

    python3 zip_for_everyone.py PACKAGE.zip"""

import os
import struct
import sys
import tempfile
import time
import zipfile

UNIX = 3  # the "made by" system of a ZIP entry with a Unix mode


def modification_time(info):
    """The UTC time of an entry's UT (extended timestamp) field."""
    extra = info.extra
    while len(extra) >= 4:
        tag, size = struct.unpack_from("<HH", extra)
        if tag == 0x5455 and size >= 5 and extra[4] & 1:
            return struct.unpack_from("<l", extra, 5)[0]
        extra = extra[4 + size:]
    sys.exit(f"{info.filename}: no modification time in a UT field")


def rewritten(info, when):
    entry = zipfile.ZipInfo(info.filename, time.gmtime(when)[:6])
    entry.create_system = UNIX
    entry.external_attr = info.external_attr
    entry.compress_type = zipfile.ZIP_DEFLATED
    entry.extra = struct.pack("<HHBl", 0x5455, 5, 1, when)
    return entry


def main(path):
    with zipfile.ZipFile(path) as source:
        entries = sorted(source.infolist(), key=lambda info: info.filename)
        folder = os.path.dirname(os.path.abspath(path))
        with tempfile.NamedTemporaryFile(dir=folder, delete=False) as output:
            try:
                with zipfile.ZipFile(output, "w") as target:
                    for info in entries:
                        target.writestr(rewritten(info, modification_time(info)),
                                        source.read(info), zipfile.ZIP_DEFLATED, 9)
            except BaseException:
                os.unlink(output.name)
                raise
    os.chmod(output.name, os.stat(path).st_mode)
    os.replace(output.name, path)


if __name__ == "__main__":
    main(sys.argv[1])
