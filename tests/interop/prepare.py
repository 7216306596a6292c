"""Run veltrax on the fixture download and, when ../shared is present, on
one real download, each in its own directory under OUTDIR.

usage: prepare.py VELTRAX OUTDIR
Prints one directory per line: "fixture DIR" and "shared DIR".
"""

import os
import sys

import interop_lib as lib


def main():
    veltrax, outdir = sys.argv[1], sys.argv[2]
    os.makedirs(outdir, exist_ok=True)

    fixture = os.path.join(outdir, "fixture")
    os.makedirs(fixture, exist_ok=True)
    basemap = os.path.join(outdir, "fixture-cited.dbf")
    lib.write_fixture_basemap(basemap)
    rc = lib.run_veltrax(veltrax, fixture, os.path.join(lib.FIXTURE_DIR, "data.txt"), basemap)
    lib.verdict("veltrax runs on the fixture download", rc == 0, "exit code %d" % rc)
    print("RUN fixture " + fixture)

    download = os.path.join(lib.SHARED_DIR, "wos", lib.SHARED_DOWNLOAD)
    shared_map = os.path.join(lib.SHARED_DIR, "basemap", "cited.dbf")
    if os.path.isfile(download) and os.path.isfile(shared_map):
        shared = os.path.join(outdir, "shared")
        rc = lib.run_veltrax(veltrax, shared, download, shared_map)
        lib.verdict("veltrax runs on shared/wos/" + lib.SHARED_DOWNLOAD, rc == 0, "exit code %d" % rc)
        print("RUN shared " + shared)
    else:
        print("SKIP shared download runs: ../shared is absent")
    lib.finish()


if __name__ == "__main__":
    main()
